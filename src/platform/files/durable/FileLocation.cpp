/*
 * Fills in the Location through which a file is rewritten, for a page already open or for a file
 * yet to be made. LocateOpened copies what the page's look found, while LocateNew walks to the
 * folder, keeps it open in the returned place and works out the new file's mode from the creation
 * mask. OpenFolder later opens that same folder again through the held descriptor.
 */
#include "FileLocation.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "OpenFilePath.h"
#include "PathNames.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <fcntl.h>
#include <cerrno>
#include <charconv>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// The process's file-creation mask, read without changing it (setting and restoring it would race
// with any other thread creating a file).
mode_t CurrentUmask(FileIo& io) {
    // The leading line break ties the match to the start of a line. From "Umask:", a tab and 0022,
    // the blanks are skipped and the digits read as octal, stopping at the line's end.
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
            if (std::from_chars(first, last, mask, 8).ec == std::errc()) {
                return static_cast<mode_t>(mask);
            }
        }
    }
    // Without a readable mask 022 is assumed, which gives a new file mode 0644.
    return 022;
}

}  // namespace

Location LocateOpened(const CheckedFile& page) {
    // `exists` keeps its default of true. The descriptors are plain numbers here, so `page` must
    // outlive the result.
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
    // With no last name there is nothing to create, so the path is refused as a folder.
    if (where.name.empty()) {
        throw CFileException(Step::Resolve, EISDIR, path);
    }
    auto walked = Walk(io, FolderOf(path), {Links::WhereSafe, WalkEnd::Folder});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        throw CFileException(Step::Resolve, failure->cause, path);
    }
    place.folder = std::move(std::get<CheckedFile>(walked).file);
    // The folder by its real path, to name the file to people.
    const auto folder = PathOfOpenFile(io, place.folder.Get());
    if (!folder) {
        throw CFileException(Step::Resolve, errno, path);
    }
    where.folder = *folder;
    where.target = JoinPath(where.folder, where.name);
    where.status.st_mode = S_IFREG | (0666 & ~CurrentUmask(io));
    where.exists = false;
    where.folderFd = place.folder.Get();
    // Moving the place keeps the descriptor's number, so where.folderFd stays valid as long as
    // place.folder is kept with it.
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
