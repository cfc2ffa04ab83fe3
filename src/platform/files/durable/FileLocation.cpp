/*
 * Works out where a file's new version belongs and holds or borrows the folder descriptor that
 * later steps go through. LocateOpened takes everything from a page already open, while LocateNew
 * resolves and opens the folder of a file yet to be made and computes its mode from the process's
 * umask. OpenFolder then opens that same folder again through the descriptor in the location.
 */
#include "FileLocation.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "PathNames.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <cerrno>
#include <charconv>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// The process's file-creation mask, read without changing it (setting and restoring it would race
// with any other thread creating a file).
mode_t CurrentUmask(FileIo& io) {
    // The leading line break makes the match start at a line's beginning, not inside another
    // field.
    constexpr std::string_view kField = "\nUmask:";
    const UniqueFd fd(io, io.Open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    CString status;
    if (fd && ReadAll(io, fd.Get(), status) == 0) {
        if (const auto at = status.find(kField); at != CString::npos) {
            const char* first = status.data() + at + kField.size();
            const char* last = status.data() + status.size();
            while (first != last && (*first == ' ' || *first == '\t')) {
                ++first;
            }
            unsigned int mask = 0;
            // The mask is written in octal: "0022" is read as 022, which turns 0666 into 0644 for
            // a new file.
            if (std::from_chars(first, last, mask, 8).ec == std::errc()) {
                return static_cast<mode_t>(mask);
            }
        }
    }
    // The usual mask stands in when the status cannot be read or parsed.
    return 022;
}

}  // namespace

// `exists` keeps its default of true, and both descriptors stay owned by `page`.
Location LocateOpened(const CheckedFile& page) {
    Location where;
    where.target = page.path;
    where.folder = FolderOf(page.path);
    where.name = page.name;
    where.status = page.status;
    where.folderFd = page.folder.Get();
    where.fileFd = page.file.Get();
    return where;
}

NewFilePlace LocateNew(const CString& path, FileIo& io) {
    NewFilePlace place;
    Location& where = place.where;
    where.name = NameOf(path);
    // A path ending in a slash, such as "a/", names a folder and no file to make.
    if (where.name.empty()) {
        throw CFileException(Step::Resolve, EISDIR, path);
    }
    // Only the folder is resolved, since the file itself need not exist yet; a bare name resolves
    // the current folder.
    const auto folder = io.RealPath(FolderOf(path).c_str());
    if (!folder) {
        throw CFileException(Step::Resolve, errno, path);
    }
    where.folder = *folder;
    where.target = JoinPath(where.folder, where.name);
    where.status.st_mode = S_IFREG | (0666 & ~CurrentUmask(io));
    where.exists = false;
    place.folder = UniqueFd(io, io.Open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder) {
        throw CFileException(Step::Resolve, errno, path);
    }
    where.folderFd = place.folder.Get();
    // The descriptor number in `where` stays valid as `place` is moved, because ownership goes
    // along with it.
    return place;
}

UniqueFd OpenFolder(FileIo& io, const Location& where, const CString& listedPath) {
    // Through the folder the file was found in, whatever its path leads to now.
    UniqueFd fd(io, io.OpenAt(where.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    return fd;
}

}  // namespace rewriting
