#pragma once

#include "CString.h"
#include "FileError.h"
#include "FileNote.h"

#include <string_view>

// The words for the user of what the file layer tells as values, in Russian like the rest of the
// program: the run, the batch tool and the window show these, the file layer none of its own.

// A failed file operation in full: what was being done, to which file, and why it failed, then
// what became of the file, as one sentence or two.
CString FileErrorText(const FileError& error);

// The cause of a failed system call, for an errno value. The causes a user can act on have texts
// of their own; any other takes the C library's.
CString CauseText(int error);

// A note of the file layer's, one line with no line break.
CString FileNoteText(const FileNote& note);

// The words shown when memory runs out: a constant, so that showing them needs no memory.
inline constexpr std::string_view kMemoryErrorMessage =
    "Недостаточно памяти для продолжения работы.";
