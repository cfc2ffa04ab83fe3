#include "DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

// The listing reads through a descriptor of its own, so that the caller's stays open and
// unmoved; it starts from the folder's first entry whatever was read before.
int DirectoryReader::List(const CString&, int fd, std::vector<CString>& names) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return errno;
    }
    const std::unique_ptr<DIR, CloseFolder> handle(::fdopendir(own));
    if (!handle) {
        const int error = errno;
        ::close(own);
        return error;
    }
    ::rewinddir(handle.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (entry == nullptr) {
            return errno;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
}
