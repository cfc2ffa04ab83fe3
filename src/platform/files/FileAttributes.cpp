#include "FileAttributes.h"

#include "CFileException.h"

#include <cerrno>

namespace rewriting {

// Ownership first, since changing the owner may clear the set-user and set-group bits that the
// mode then puts back. Owner and group are set where the process may set them, the group alone
// where only that is allowed, and left as created otherwise. A file made anew keeps the owner and
// group it was created with, as any new file in its folder would.
void CopyAttributes(FileIo& io, int fd, const Location& where, const CString& listedPath) {
    const struct stat& original = where.status;
    if (where.exists && io.Fchown(fd, original.st_uid, original.st_gid) != 0) {
        io.Fchown(fd, static_cast<uid_t>(-1), original.st_gid);
    }
    if (io.Fchmod(fd, original.st_mode & 07777) != 0) {
        throw CFileException(CFileException::Step::Write, errno, listedPath);
    }
}

}  // namespace rewriting
