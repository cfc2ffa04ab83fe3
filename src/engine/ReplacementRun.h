#pragma once

#include "FileIo.h"
#include "ReplacementPass.h"
#include "RunWindow.h"

// How a run ended.
enum class RunEnd {
    Completed,    // every entry was processed and the end line written
    MissingText,  // a text was empty; the user was told and nothing was touched
    Stopped,      // a file or memory error stopped the run; the user was told
};

// The whole work of the start button: checks the two texts, reads the file list, runs the pass
// over every listed file in order, and writes one log line per file while the progress bar
// moves with the share of files opened. Ends with the end line and a beep. A file or memory
// error stops the run where it happens: the error is shown, the lines so far stay, no end line
// follows. The five input controls are disabled throughout and enabled again at every way out.
RunEnd RunReplacement(RunWindow& window, FileIo& io, PassObserver* observer = nullptr);
