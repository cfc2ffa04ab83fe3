#include "PrivateFolder.h"

#include "ErrorTexts.h"
#include "PathNames.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

CString ModeText(mode_t mode) {
    char text[8] = {};
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
    return text;
}

bool OwnedByUserOrAdministrator(const struct stat& status) {
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// Whether another user may put, move or remove an entry in a folder on the way.
bool OthersMayChange(const struct stat& status) {
    return OthersMayWrite(status) && (status.st_mode & S_ISVTX) == 0;
}

// Makes a folder and any missing above it, each 0700; 0 or the error number.
int MakeFolders(FileIo& io, const CString& folder) {
    if (io.Mkdir(folder.c_str(), 0700) == 0) {
        return 0;
    }
    int error = errno;
    if (error == ENOENT && FolderOf(folder) != folder) {
        error = MakeFolders(io, FolderOf(folder));
        if (error == 0 && io.Mkdir(folder.c_str(), 0700) != 0) {
            error = errno;
        }
    }
    return error == EEXIST ? 0 : error;
}

}  // namespace

int DropInheritedAcl(FileIo& io, int fd, bool folder) {
    const auto drop = [&](const char* name) {
        return io.RemoveXattr(fd, name) == 0 || errno == ENODATA || errno == ENOTSUP ||
               errno == ENOSYS;
    };
    // A file has no default ACL to drop.
    if (!drop("system.posix_acl_access") || (folder && !drop("system.posix_acl_default"))) {
        return errno;
    }
    return 0;
}

bool IsPrivateFolder(const struct stat& status, CString& why) {
    if (!S_ISDIR(status.st_mode)) {
        why = "это не папка";
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        why = "она принадлежит другому пользователю";
        return false;
    }
    if (OthersMayWrite(status)) {
        why = "в неё может писать не только владелец (права " + ModeText(status.st_mode) + ")";
        return false;
    }
    return true;
}

namespace {

// The text that refuses a folder on the way into `path`.
CString OpenToOthers(const CString& folder, const CString& path, const struct stat& status) {
    return "папка " + folder + " на пути к " + path +
           " открыта для записи другим пользователям (владелец " + std::to_string(status.st_uid) +
           ", права " + ModeText(status.st_mode) +
           "): резервная копия кладётся только туда, куда не может писать никто, кроме вас";
}

// Whether the path as given, before its links are resolved, goes through a folder that others
// may write, or through a link of another user's: there somebody else could put a link, or swap
// one, that leads the backup to a folder of the user's never meant for it. `error` says which.
bool WayOpenToOthers(FileIo& io, const CString& path, CString& error) {
    CString walked = "/";
    if (!path.starts_with('/')) {
        const auto here = io.RealPath(".");
        if (!here) {
            return false;  // the real path's walk reports it
        }
        walked = *here;
    }
    struct stat above {};
    if (io.Lstat(walked.c_str(), &above) != 0) {
        return false;
    }
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const CString part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {  // an entry nobody can change
            walked = FolderOf(walked);
        } else {
            if (OthersMayChange(above)) {
                error = OpenToOthers(walked, path, above);
                return true;
            }
            walked = (walked == "/" ? CString() : walked) + "/" + part;
        }
        struct stat status {};
        if (io.Lstat(walked.c_str(), &status) != 0) {
            return false;  // missing from here on: made by the tool, no link in it
        }
        if (S_ISLNK(status.st_mode)) {
            if (!OwnedByUserOrAdministrator(status)) {
                error = "путь " + path + " ведёт через символическую ссылку " + walked +
                        " другого пользователя: резервная копия кладётся только туда, куда не "
                        "может писать никто, кроме вас";
                return true;
            }
            const auto real = io.RealPath(walked.c_str());
            if (!real || io.Lstat(real->c_str(), &status) != 0) {
                return false;
            }
            walked = *real;
        }
        above = status;
    }
    return false;
}

// Opens the folder at `real`, a path with no link, ".", or ".." in it, each folder in the one
// before it without following a link, and checks every folder on the way into it. With
// `includeLast` the folder itself is checked as a folder on the way too. -1 in the result, and
// `error` says why, when it cannot be opened or a folder fails.
UniqueFd WalkWay(FileIo& io, const CString& real, const CString& path, bool includeLast,
                 CString& error) {
    UniqueFd folder(io, io.Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    CString walked = "/";
    for (std::size_t at = 1; folder && at <= real.size();) {
        const std::size_t end = std::min(real.find('/', at), real.size());
        const CString part = real.substr(at, end - at);
        at = end + 1;
        if (part.empty()) {
            continue;
        }
        struct stat above {};
        if (io.Fstat(folder.Get(), &above) != 0) {
            error = "не удаётся открыть папку " + walked + " на пути к " + path + ": " +
                    CauseText(errno);
            return UniqueFd();
        }
        if (!OwnedByUserOrAdministrator(above) || OthersMayChange(above)) {
            error = OpenToOthers(walked, path, above);
            return UniqueFd();
        }
        walked = (walked == "/" ? CString() : walked) + "/" + part;
        folder = UniqueFd(io, io.OpenAt(folder.Get(), part.c_str(),
                                        (at > real.size() ? O_RDONLY : O_PATH) | O_DIRECTORY |
                                            O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat status {};
    if (!folder || io.Fstat(folder.Get(), &status) != 0) {
        error = "не удаётся открыть папку " + path + ": " + CauseText(errno);
        return UniqueFd();
    }
    if (includeLast && (!OwnedByUserOrAdministrator(status) || OthersMayChange(status))) {
        error = OpenToOthers(walked, path, status);
        return UniqueFd();
    }
    return folder;
}

// Checks the way into a folder yet to be made: the nearest folder of the path that exists, and
// every folder on the way into it, before anything is made.
bool MayMakeAt(FileIo& io, const CString& path, CString& error) {
    CString existing = FolderOf(path);
    struct stat status {};
    while (io.Stat(existing.c_str(), &status) != 0 && FolderOf(existing) != existing) {
        existing = FolderOf(existing);
    }
    const auto real = io.RealPath(existing.c_str());
    if (!real) {
        error = "не удаётся создать папку " + path + ": " + CauseText(errno);
        return false;
    }
    return static_cast<bool>(WalkWay(io, *real, path, true, error));
}

}  // namespace

UniqueFd OpenPrivateFolder(FileIo& io, const CString& path, bool make, CString& error) {
    if (WayOpenToOthers(io, path, error)) {
        return UniqueFd();
    }
    struct stat found {};
    const bool looked = io.Stat(path.c_str(), &found) == 0;
    const bool missing = !looked && errno == ENOENT;
    if (!looked && !missing) {
        error = "не удаётся открыть папку " + path + ": " + CauseText(errno);
        return UniqueFd();
    }
    if (missing && make) {
        if (!MayMakeAt(io, path, error)) {
            return UniqueFd();
        }
        if (const int failed = MakeFolders(io, path); failed != 0) {
            error = "не удаётся создать папку " + path + ": " + CauseText(failed);
            return UniqueFd();
        }
    }
    const auto real = io.RealPath(path.c_str());
    if (!real) {
        error = "не удаётся открыть папку " + path + ": " + CauseText(errno);
        return UniqueFd();
    }
    UniqueFd folder = WalkWay(io, *real, path, false, error);
    struct stat status {};
    if (!folder || io.Fstat(folder.Get(), &status) != 0) {
        if (folder) {
            error = "не удаётся открыть папку " + path + ": " + CauseText(errno);
        }
        return UniqueFd();
    }
    if (missing && make) {
        const int failed =
            io.Fchmod(folder.Get(), 0700) != 0 ? errno : DropInheritedAcl(io, folder.Get(), true);
        if (failed != 0) {
            error = "не удаётся закрыть доступ к папке " + path + ": " + CauseText(failed);
            return UniqueFd();
        }
    }
    CString why;
    if (!IsPrivateFolder(status, why)) {
        error = "папка " + path + " не годится для резервной копии: " + why;
        return UniqueFd();
    }
    return folder;
}
