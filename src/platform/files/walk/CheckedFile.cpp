#include "CheckedFile.h"

#include "DescriptorPath.h"
#include "FileIdentity.h"
#include "PageFolders.h"
#include "PathNames.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <utility>

namespace {

// The kernel's rule for links in sticky folders, applied to every folder others may write: a
// link there is followed only when it belongs to the running user or to the folder's owner.
bool MayFollow(FileIo& io, int folder, const struct stat& link) {
    struct stat container {};
    if (io.Fstat(folder, &container) != 0) {
        return false;
    }
    return !OthersMayWrite(container) || link.st_uid == ::geteuid() ||
           link.st_uid == container.st_uid;
}

// Opens `name` in `folder` with `flags`, a link there followed only as MayFollow allows and
// only when the name still holds that very link once it was followed; `followed`, when given,
// tells whether one was. -1 with errno set.
int OpenTrustingLinks(FileIo& io, int folder, const CString& name, int flags,
                      bool* followed = nullptr) {
    if (followed != nullptr) {
        *followed = false;
    }
    const int fd = io.OpenAt(folder, name.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) {
        return fd;
    }
    const int refused = errno;
    struct stat link {};
    if (io.FstatAt(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode)) {
        errno = refused;
        return -1;
    }
    if (!MayFollow(io, folder, link)) {
        errno = ELOOP;
        return -1;
    }
    UniqueFd opened(io, io.OpenAt(folder, name.c_str(), flags));
    struct stat again {};
    if (!opened) {
        return -1;
    }
    if (io.FstatAt(folder, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(again, link)) {
        errno = ESTALE;
        return -1;
    }
    if (followed != nullptr) {
        *followed = true;
    }
    return opened.Release();
}

// Opens the folder `path` names, from the root or the current folder, each folder on the way
// opened in the one before it by `openPart(folder, name)`.
template <typename OpenPart>
UniqueFd WalkFolders(FileIo& io, const CString& path, OpenPart openPart) {
    const bool absolute = path.starts_with('/');
    UniqueFd folder(io, io.Open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t at = 0; folder && at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const CString part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        UniqueFd next(io, openPart(folder.Get(), part));
        if (!next) {
            return next;
        }
        folder = std::move(next);
    }
    return folder;
}

// Opens the folder `path` names, folder by folder, links followed as OpenTrustingLinks allows.
UniqueFd OpenFolderTrustingLinks(FileIo& io, const CString& path) {
    return WalkFolders(io, path, [&](int folder, const CString& part) {
        return OpenTrustingLinks(io, folder, part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
}

}  // namespace

UniqueFd OpenFolderWithoutLinks(FileIo& io, const CString& path) {
    return WalkFolders(io, path, [&](int folder, const CString& part) {
        return io.OpenAt(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
}

std::optional<CheckedFile> OpenWithoutLinks(FileIo& io, const CString& path) {
    CheckedFile checked;
    checked.name = NameOf(path);
    if (checked.name.empty() || checked.name == "." || checked.name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    checked.folder = OpenFolderWithoutLinks(io, FolderOf(path));
    if (!checked.folder) {
        return std::nullopt;
    }
    checked.file =
        UniqueFd(io, io.OpenAt(checked.folder.Get(), checked.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!checked.file || io.Fstat(checked.file.Get(), &checked.status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(checked.status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return checked;
}

bool StillThere(FileIo& io, const CheckedFile& file) {
    struct stat entry {};
    if (io.FstatAt(file.folder.Get(), file.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!SameFile(entry, file.status)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

UniqueFd OpenOwnPrivateFile(FileIo& io, int folder, const CString& name, int flags) {
    UniqueFd fd(io, io.OpenAt(folder, name.c_str(),
                              flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd && io.Fstat(fd.Get(), &status) != 0) {
        return UniqueFd();  // errno says why
    }
    if (fd && !IsOwnPrivateFile(status)) {
        errno = EPERM;
        return UniqueFd();
    }
    return fd;
}

std::optional<CheckedFile> OpenListedPage(FileIo& io, const CString& path, int access,
                                          PageFolders* folders) {
    CheckedFile checked;
    checked.path = path;
    checked.name = NameOf(path);
    if (checked.name.empty() || checked.name == "." || checked.name == "..") {
        errno = EISDIR;
        return std::nullopt;
    }
    const CString folder = FolderOf(path);
    if (folders != nullptr) {
        checked.folder = folders->Find(folder);
    }
    if (!checked.folder) {
        checked.folder = OpenFolderTrustingLinks(io, folder);
        if (folders != nullptr && checked.folder) {
            checked.folder = folders->Keep(folder, std::move(checked.folder));
        }
    }
    if (!checked.folder) {
        return std::nullopt;
    }
    bool followed = false;
    checked.file =
        UniqueFd(io, OpenTrustingLinks(io, checked.folder.Get(), checked.name,
                                       access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, &followed));
    if (!checked.file || io.Fstat(checked.file.Get(), &checked.status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(checked.status.st_mode)) {
        errno = S_ISDIR(checked.status.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    // Opened at its name with no link followed, the file is the one the folder holds there.
    if (!followed) {
        return checked;
    }
    // A followed link: the file is replaced in the folder that holds it, not at the link.
    const auto target = io.RealPath(DescriptorPath(checked.file.Get()).c_str());
    if (!target) {
        return std::nullopt;
    }
    checked.path = *target;
    checked.name = NameOf(*target);
    checked.folder = OpenFolderTrustingLinks(io, FolderOf(*target));
    struct stat entry {};
    if (!checked.folder ||
        io.FstatAt(checked.folder.Get(), checked.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (!SameFile(entry, checked.status)) {
        errno = ESTALE;
        return std::nullopt;
    }
    return checked;
}
