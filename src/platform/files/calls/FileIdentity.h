#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <compare>
#include <cstddef>
#include <functional>

// A file as the system tells files apart: its device and inode, whatever names lead to it. Two
// looks at a name are at one file only when their identities are equal.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// Whether two statuses are of one file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return IdentityOf(a) == IdentityOf(b);
}

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<ino_t>{}(id.inode) ^ (std::hash<dev_t>{}(id.device) * 31);
    }
};
