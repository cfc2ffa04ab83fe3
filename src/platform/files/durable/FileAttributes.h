#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <exception>

namespace rewriting {

// The new version of a file cannot be given all that the file has (its owner, its ACL, one of
// its extended attributes), so replacing the file by it would lose something. The file is then
// rewritten in place instead, which keeps them all; `error` is why the new version could not.
class AttributesNotCarried : public std::exception {
  public:
    explicit AttributesNotCarried(int error) : m_error(error) {}
    int Error() const { return m_error; }
    const char* what() const noexcept override { return "attributes not carried"; }

  private:
    int m_error;
};

// Gives the file's new version, open as `fd`, what the file has: for a file made anew its
// permission bits; for an existing one also its owner and group, its access ACL and every
// extended attribute the process can read, so that replacing the file changes who may use it in
// no way. Never gives the new version a permission the file does not have. Raises
// CFileException naming `listedPath` when the permission bits cannot be set, and
// AttributesNotCarried when anything else cannot be read from the file or set on its new
// version.
void CopyAttributes(FileIo& io, int fd, const Location& where, const CString& listedPath);

// As CopyAttributes for an existing file, the file read through its descriptor `from`, whose
// status is `status`, so that no name swapped meanwhile can lend it another file's attributes.
void CopyAttributesFromFd(FileIo& io, int from, const struct stat& status, int fd,
                          const CString& listedPath);

}  // namespace rewriting
