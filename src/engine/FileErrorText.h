#pragma once

#include "CString.h"
#include "FileError.h"

// The words for the user of what the file layer tells as values, in Russian like the rest of the
// program: the run, the batch tool and the window show these, the file layer none of its own.

// A failed file operation in full: what was being done, to which file, and why it failed, then
// what became of the file, as one sentence or two.
CString FileErrorText(const FileError& error);
