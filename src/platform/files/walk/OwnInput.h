#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "Walk.h"
#include "WhoMayWrite.h"

#include <sys/stat.h>
#include <variant>

// A file found at the end of a walk that somebody besides the running user and the administrator
// may have written: it is another user's, or others may write it.
struct WrittenByOthers {
    CString path;  // as found
    struct stat status {};
    WriteAccess access;  // who may write it, by its mode and ACL
};

// Opens a file the tool takes its instructions from (a list, the edits, a text) only when nobody
// but the running user and the administrator can have written it, as `sudo` and `ssh` take their
// own files. It is walked to through private folders (Links::ThroughPrivateFolders), so that no
// folder on the way from the root lets another user put, move or remove an entry and no link on
// the way is another's; then judged through the descriptor opened: it must be the user's or the
// administrator's, and neither its mode nor its ACL may let anybody else write it
// (WrittenByOthers otherwise). With `pipe`, a named pipe is taken too when it is the running
// user's own and nobody else may write it by its mode, then opened through what was judged,
// which waits for its writer; nothing else that is not a regular file is ever opened.
// What opening an input found: the file, open; why it could not be opened; or who else may
// have written it.
using OpenedInput = std::variant<CheckedFile, WalkFailure, WrittenByOthers>;

OpenedInput OpenOwnInput(FileIo& io, const CString& path, bool pipe);
