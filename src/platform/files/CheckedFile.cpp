/*
 * Opens files for reading by walking the path folder by folder from a descriptor, so that a
 * symbolic link met on the way fails the open instead of being followed. OpenWithoutLinks keeps
 * the folder, the name and the fstat result together, and StillThere later compares them with
 * whatever stands under that name. Failures come back as an empty result or false, with errno
 * giving the reason.
 */
#include "CheckedFile.h"

#include "PathNames.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

UniqueFd OpenFolderWithoutLinks(FileIo& io, const CString& path) {
    const bool absolute = path.starts_with('/');
    UniqueFd folder(io, io.Open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t at = 0; folder && at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const CString part = path.substr(at, end - at);
        // Steps past the slash. For "/a//b" the parts are "", "a", "" and "b"; the empty ones are
        // skipped, and the last step sets `at` to 6, past the size of 5, which ends the loop.
        at = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        UniqueFd next(io, io.OpenAt(folder.Get(), part.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return next;
        }
        folder = std::move(next);
    }
    return folder;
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
    // The type is known only after the open, so O_NONBLOCK keeps a FIFO without a writer from
    // hanging it.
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
    // A file renamed over this one has another inode, which gives ESTALE even though the name
    // still exists.
    if (entry.st_dev != file.status.st_dev || entry.st_ino != file.status.st_ino) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool IsOwnPrivateFile(const struct stat& status) {
    // No second name, and no write bit for group or others: 0644 passes, 0664 leaves 020 and
    // fails.
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid() &&
           (status.st_mode & 022) == 0;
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
