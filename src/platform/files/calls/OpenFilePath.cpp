#include "OpenFilePath.h"

#include "DescriptorPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>

std::optional<CString> PathOfOpenFile(FileIo& io, int fd) {
    CString path(PATH_MAX, '\0');
    const ssize_t length =
        io.ReadLinkAt(AT_FDCWD, DescriptorPath(fd).c_str(), path.data(), path.size());
    if (length < 0) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(length) == path.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    // A removed file is named by its last path and a mark; it has no place to be put back in.
    struct stat status {};
    if (io.Fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    if (!path.starts_with('/') || status.st_nlink == 0) {
        errno = ENOENT;
        return std::nullopt;
    }
    return path;
}
