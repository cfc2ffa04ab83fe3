#pragma once

#include "CString.h"

// What the file layer met and dealt with on its own: nothing stopped, but the user is to hear of
// it. The layer tells it as a value (FileIo::Note) to whoever runs the work, who tells it in words
// (FileNoteText in src/engine) where the user looks: the run's sink, the batch tool's standard
// error, the window.
struct FileNote {
    enum class Kind {
        // `path`, a name the tool keeps for its own files beside the page `page`, holds a file not
        // the tool's: that file stays as it is, and the tool's file took another name.
        OwnNameHeld,
        // `path`, at the name of the saved copy of `page`, is not a copy the tool made for that
        // page: it was not used, and the page is left as it is.
        SavedCopyNotOurs,
        // `page` was given back its old content from its saved copy `path`: its last rewrite had
        // not finished.
        PutBack,
    };
    Kind kind;
    CString path;
    CString page;
};

// Whoever hears the file layer's notes, on the thread that does the work.
class FileNotes {
  public:
    virtual ~FileNotes() = default;
    virtual void Take(const FileNote& note) = 0;
};
