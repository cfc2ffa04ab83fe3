#pragma once

#include "FileListBuilder.h"
#include "SharedFd.h"

#include <fcntl.h>
#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

// What the walk of `list` and its helpers share: a folder's share of the work, and how a file or
// an ignore file in it is opened.

// How a file of a folder walked is opened to be read.
inline constexpr int kListOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A line to tell: a warning, or a path left out.
struct FileListBuilder::Said {
    std::optional<LeftOutReason> leftOut;  // none for a warning
    CString text;
};

// One folder's share of the walk (all of it, or some of its files), or a warning of the walk's own,
// kept in the order of the walk until it is told. The walk fills in the entries of the folder that
// are files to look at, and the paths it left out itself, in the folder's order; a helper then
// looks at the files.
struct FileListBuilder::FolderWork {
    struct Entry {
        CString name;
        std::optional<Said> leftOut;  // a path the walk left out, told in its place
    };

    SharedFd folder;  // let go on the walk's thread, once told
    CString onDisk;   // the folder's path
    CString listed;   // and the path the list gives it
    std::vector<Entry> entries;
    std::vector<Said> said;
    std::vector<Candidate> found;
    bool complete = true;
    std::exception_ptr failure;  // memory that ran out on a helper
    std::atomic<bool> done{false};
};
