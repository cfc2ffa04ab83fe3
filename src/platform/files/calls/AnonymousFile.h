#pragma once

#include "CString.h"
#include "FileIo.h"
#include "UniqueFd.h"

#include <sys/types.h>

// A new file with no name, made in a folder for `access` (O_WRONLY or O_RDWR) with `mode` (less
// the creation mask): it has a name only once it is given one (FileIo::LinkAt), and is gone with
// its last descriptor, so that a process that dies while writing it leaves nothing behind. None,
// with errno set, when it cannot be made; AnonymousFilesUnsupported tells the file systems that
// make no such files, where the caller makes its file under a name of its own instead.
UniqueFd MakeAnonymousFile(FileIo& io, int folder, int access, mode_t mode);

// Whether making an anonymous file failed with `error` only because the file system (or the
// kernel) makes none.
bool AnonymousFilesUnsupported(int error);
