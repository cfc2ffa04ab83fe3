#pragma once

#include "CString.h"

#include <cstddef>
#include <utility>

// A file operation that failed after the file was found, as a value: what was being done, the
// system's error number, the file's name, and what else the user is to know. The file layer says
// nothing in words; whoever tells the user (the run's texts in src/engine) makes the sentence.
struct FileError {
    // What was being done to the file.
    enum class Step {
        Read,
        CreateTemporary,
        Write,
        Flush,
        FlushFolder,
        FlushFolderOfMany,
        Close,
        Replace,
        Restore,
        Resolve,
        Log
    };

    // What holds beside the failure, for the user to know what became of the file.
    enum class Detail {
        None,
        // The saved copy's name `detailPath` is held by another file.
        NameTakenByAnother,
        // The saved copy `detailPath` cannot be read.
        SavedCopyUnreadable,
        // The file's old content is kept in its saved copy `detailPath`.
        OldContentSavedIn,
        // The file is whole, but its saved copy `detailPath` could not be removed.
        SavedCopyNotRemoved,
        // The new content of the `files` files is in place, but their folder was not flushed:
        // it may not survive a power failure.
        NewContentMayNotLast,
        // Restore left the file as it is: another file took its name meanwhile.
        SwappedDuringRestore,
        // Restore put the old content back, but not its permissions: the file was swapped.
        PermissionsNotBackSwapped,
        // Restore put the old content back, but its permissions could not be set.
        PermissionsNotBack,
    };

    FileError(Step step, int cause, CString name, Detail detail = Detail::None,
              CString detailPath = {}, std::size_t files = 1)
        : step(step),
          cause(cause),
          name(std::move(name)),
          detail(detail),
          detailPath(std::move(detailPath)),
          files(files) {}

    Step step;
    int cause;     // the errno of the failed call
    CString name;  // the file, or for FlushFolderOfMany the files, the step was done to
    Detail detail;
    CString detailPath;  // the file the detail names, where it names one
    std::size_t files;   // how many files `name` lists
};
