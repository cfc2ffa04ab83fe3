#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

namespace rewriting {

// Gives the file's new version, open as `fd`, what the file has: for a file made anew its
// permission bits; for an existing one also its owner and group, its access ACL and every
// extended attribute the process can read, so that replacing the file changes who may use it in
// no way. Never gives the new version a permission the file does not have. False when anything
// but the permission bits cannot be read from the file or set on its new version: replacing the
// file by it would lose something, so the file is to be rewritten in place instead, which keeps
// it all. Raises CFileException naming `listedPath` when the permission bits cannot be set.
[[nodiscard]] bool CopyAttributes(FileIo& io, int fd, const Location& where,
                                  const CString& listedPath);

// As CopyAttributes for an existing file, the file read through its descriptor `from`, whose
// status is `status`, so that no name swapped meanwhile can lend it another file's attributes.
[[nodiscard]] bool CopyAttributesFromFd(FileIo& io, int from, const struct stat& status, int fd,
                                        const CString& listedPath);

}  // namespace rewriting
