/*
 * Judges ownership and write access from a status the caller has already taken, and strips ACLs
 * through an open descriptor. The user meant is the effective one, so a process running with
 * changed rights is judged by those.
 */
#include "PrivateFolder.h"

#include "WhoMayWrite.h"

#include <unistd.h>
#include <cerrno>

PrivateFolderFault PrivateFolderFaultOf(const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) {
        return PrivateFolderFault::NotFolder;
    }
    if (status.st_uid != ::geteuid()) {
        return PrivateFolderFault::OwnedByAnother;
    }
    if (OthersMayWrite(status)) {
        return PrivateFolderFault::OthersMayWrite;
    }
    return PrivateFolderFault::None;
}

bool OwnedByUserOrAdministrator(const struct stat& status) {
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

bool OthersMayChangeEntries(const struct stat& status) {
    // Mode 1777 gives false because the sticky bit is set; mode 0777 gives true.
    return OthersMayWrite(status) && (status.st_mode & S_ISVTX) == 0;
}

int DropInheritedAcl(FileIo& io, int fd, bool folder) {
    const auto drop = [&](const char* name) {
        // Having no ACL, or no support for them, counts as dropped.
        return io.RemoveXattr(fd, name) == 0 || errno == ENODATA || errno == ENOTSUP ||
               errno == ENOSYS;
    };
    // A file has no default ACL to drop.
    if (!drop("system.posix_acl_access") || (folder && !drop("system.posix_acl_default"))) {
        return errno;
    }
    return 0;
}
