#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

namespace rewriting {

// Gives the file's new version, open as `fd`, the file's permission bits and, for a file that
// exists, its owner and group, so that replacing the file changes who may use it in no way.
// Raises CFileException naming `listedPath` when the permission bits cannot be set.
void CopyAttributes(FileIo& io, int fd, const Location& where, const CString& listedPath);

}  // namespace rewriting
