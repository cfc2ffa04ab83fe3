#include "DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace {

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Reads the folder open as `fd` through a descriptor of its own, so that the caller's stays open
// and unmoved, from its first entry whatever was read before; `take` gets each entry but "."
// and "..".
template <typename Take>
int ReadFolder(int fd, Take take) {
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
            take(*entry);
        }
    }
}

}  // namespace

int DirectoryReader::List(const CString&, int fd, std::vector<CString>& names) {
    return ReadFolder(fd, [&names](const dirent& entry) { names.emplace_back(entry.d_name); });
}

int DirectoryReader::ListWithTypes(const CString& folder, int fd, std::vector<Entry>& entries) {
    if (typeid(*this) != typeid(DirectoryReader)) {
        std::vector<CString> names;
        const int error = List(folder, fd, names);
        for (CString& name : names) {
            entries.push_back({std::move(name), DT_UNKNOWN});
        }
        return error;
    }
    return ReadFolder(fd, [&entries](const dirent& entry) {
        entries.push_back({entry.d_name, entry.d_type});
    });
}
