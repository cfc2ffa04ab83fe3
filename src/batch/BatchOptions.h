#pragma once

#include <optional>

#include "CString.h"

// What the command line asks of one batch run.
struct BatchOptions {
    enum class Action { Run, Help, Version };

    Action action = Action::Run;
    bool replaceAll = false;
    CString find;
    CString replace;
};

// The outcome of reading the command line: the options, or the words that say what is wrong.
struct ParsedOptions {
    std::optional<BatchOptions> options;
    CString error;
};

// Reads the arguments after the program's name. A text given through a file is that file's
// exact bytes.
ParsedOptions ParseBatchOptions(int argc, const char* const* argv);

// The text that --help prints.
CString BatchUsage();
