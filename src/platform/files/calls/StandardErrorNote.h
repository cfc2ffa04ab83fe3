#pragma once

#include "CString.h"

// Writes `line` and a line break to standard error: what the file layer met and dealt with on
// its own (a file not ours at one of our names, a page put back from its saved copy), for the
// administrator to look at. Control bytes are escaped when standard error is a terminal, so that
// a name cannot steer it. A failing write is let go: the note must not stop the run.
void NoteOnStandardError(const CString& line);
