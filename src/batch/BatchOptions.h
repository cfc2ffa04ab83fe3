#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "EditTexts.h"
#include "FileListBuilder.h"
#include "ListInput.h"
#include "MatchOptions.h"
#include "OccurrenceGuard.h"

#include <optional>
#include <vector>

// What the command line asks of one batch run.
struct BatchOptions {
    // Run: a replacement run; List: `list`, writing a file list; Restore: `restore`, undoing runs
    // from a backup.
    enum class Action { Run, Help, Version, List, Restore };

    Action action = Action::Run;
    bool replaceAll = false;
    CString find;  // the first pair
    CString replace;
    std::vector<Edit> moreEdits;           // the pairs after it, in order
    bool dryRun = false;                   // write nothing
    bool diff = false;                     // show every change as a unified diff
    bool json = false;                     // report in JSON records instead of the log
    std::optional<CString> backupFolder;   // keep old contents there
    std::optional<CString> encoding;       // the pages' encoding, when not the locale's
    std::optional<ListInput> listInput;    // the files to work on, when not List.txt's
    std::optional<OccurrenceGuard> guard;  // the occurrences each edit must find in a page
    // How the first pair's text to find is matched; each pair after it carries its own.
    MatchOptions match;
    // Where each pair was given, the first first, to name it in a message.
    std::vector<EditPlace> editPlaces;

    FileListRequest list;
    std::optional<CString> listOutput;  // the list goes to standard output without it

    CString restoreFolder;
};

// Reads the arguments after the program's name: the options, or nothing and `error` says what
// is wrong. A text given through a file is that file's exact bytes. Every pair is matched by the
// letters of the pages' code page when --encoding names one other than UTF-8.
std::optional<BatchOptions> ParseBatchOptions(int argc, const char* const* argv, CString& error);

// The text that --help prints (BatchUsage.cpp).
CString BatchUsage();
