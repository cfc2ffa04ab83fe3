/*
 * Opens files relative to an open folder and checks them through descriptors, so that a check and
 * later use concern the same file. OpenListedPage splits a path into folder and name, gets the
 * folder from PageFolders or a first walk, then walks the name from it. Failures come back as an
 * empty result or false, with the cause in errno.
 */
#include "CheckedFile.h"

#include "FileIdentity.h"
#include "PageFolders.h"
#include "PathNames.h"
#include "Walk.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <utility>

bool StillThere(FileIo& io, const CheckedFile& file) {
    struct stat entry {};
    if (io.FstatAt(file.folder.Get(), file.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // A file renamed over the name has another identity, so the entry exists but the answer is
    // still false.
    if (!SameFile(entry, file.status)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

UniqueFd OpenOwnPrivateFile(FileIo& io, int folder, const CString& name, int flags) {
    // O_NONBLOCK keeps a pipe at this name from stalling the open before its status can be judged.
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
    const CString name = NameOf(path);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return std::nullopt;
    }
    const CString spelling = FolderOf(path);
    SharedFd folder = folders != nullptr ? folders->Find(spelling) : SharedFd();
    if (!folder) {
        auto walked = Walk(io, spelling, {Links::WhereSafe, WalkEnd::Folder});
        if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
            errno = failure->cause;
            return std::nullopt;
        }
        folder = std::move(std::get<CheckedFile>(walked).file);
        if (folders != nullptr) {
            // Another thread may have kept this folder meanwhile; going on with the returned
            // descriptor lets MayHaveSavedCopy recognise the page's folder as the kept one.
            folder = folders->Keep(spelling, std::move(folder));
        }
    }
    auto walked = Walk(io, name, {Links::WhereSafe, WalkEnd::RegularFile, access}, folder);
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        errno = failure->cause;
        return std::nullopt;
    }
    CheckedFile page = std::move(std::get<CheckedFile>(walked));
    // Named as listed, unless a link at its name led to a file elsewhere.
    if (page.path == name) {
        // For "site/a.html" the second walk saw only "a.html" and gave that as the path, so the
        // folder part is put back here.
        page.path = path;
    }
    return page;
}
