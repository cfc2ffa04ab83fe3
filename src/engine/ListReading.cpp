#include "ListReading.h"

#include "AnonymousFile.h"
#include "CFile.h"
#include "CFileException.h"
#include "FileBytes.h"
#include "ListInFile.h"
#include "ListSplitter.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

constexpr std::size_t kListPiece = 64 * 1024;

// Reads a list from its start into a splitter.
using ReadList = std::function<void(ListSplitter&)>;

// The folder for the unnamed file of a long list.
CString ListFolder(const ListKeeping& keeping) {
    if (!keeping.folder.empty()) {
        return keeping.folder;
    }
    const char* temporary = std::getenv("TMPDIR");
    return CString(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
}

// The unnamed file, or none when the folder cannot be reached or takes no unnamed file: the
// list is then held in memory. A link on the way is followed only where safe, so that another
// user who may write a folder on it cannot send the list elsewhere.
UniqueFd MakeUnnamedFile(FileIo& io, const ListKeeping& keeping) {
    const auto walked = Walk(io, ListFolder(keeping), {Links::WhereSafe, WalkEnd::Folder});
    const auto* folder = std::get_if<CheckedFile>(&walked);
    return folder != nullptr ? MakeAnonymousFile(io, folder->file.Get(), O_RDWR, 0600) : UniqueFd();
}

// Reads the open file by pieces, from its start, handing each to `splitter` until it says the
// list has ended. Raises CFileException for `name` when a read fails.
void ReadInPieces(FileIo& io, int fd, const CString& name, ListSplitter& splitter) {
    CString piece(kListPiece, '\0');
    for (off_t at = 0;;) {
        const ssize_t got = io.PRead(fd, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(CFileException::Step::Read, errno, name);
        }
        if (got == 0 ||
            !splitter.Take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            return;
        }
        at += got;
    }
}

// Counts the paths of the list `read` gives, then keeps them in a file where the list is long,
// or holds them in memory.
FileList CountAndKeep(FileIo& io, ListFormat format, const ListKeeping& keeping,
                      const ReadList& read) {
    ListSize size;
    ListSplitter counter(format, [&size](std::string_view path) {
        ++size.count;
        size.bytes += path.size();
    });
    read(counter);
    counter.Finish();
    if (size.count > 0 && size.count * sizeof(std::size_t) + size.bytes > keeping.inMemoryUpTo) {
        if (UniqueFd file = MakeUnnamedFile(io, keeping)) {
            if (std::optional<FileList> kept =
                    KeepListInFile(io, std::move(file), format, size, read)) {
                return std::move(*kept);
            }
        }
    }
    // Held for the whole run: no room beyond its paths.
    FileList paths;
    paths.Reserve(size.count, size.bytes);
    ListSplitter splitter(format, [&paths](std::string_view path) { paths.Add(path); });
    read(splitter);
    splitter.Finish();
    return paths;
}

}  // namespace

std::optional<FileList> ReadFileList(FileIo& io, const ListKeeping& keeping) {
    const CString name(kFileListName);
    CFile list(io);
    if (!list.Open(name, CFile::Mode::Read)) {
        return std::nullopt;
    }
    FileList paths = ReadListFile(io, list.Fd(), name, ListFormat::Entries, keeping);
    list.Close();
    return paths;
}

FileList ReadListFile(FileIo& io, int fd, const CString& name, ListFormat format,
                      const ListKeeping& keeping) {
    return CountAndKeep(io, format, keeping,
                        [&](ListSplitter& splitter) { ReadInPieces(io, fd, name, splitter); });
}

FileList ReadListStream(FileIo& io, int fd, const CString& name, ListFormat format,
                        const ListKeeping& keeping) {
    CString held;
    UniqueFd copy;
    std::size_t copied = 0;
    bool copyTried = false;
    CString piece(kListPiece, '\0');
    for (;;) {
        const ssize_t got = io.Read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(CFileException::Step::Read, errno, name);
        }
        if (got == 0) {
            break;
        }
        const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
        if (copy) {
            if (WriteAll(io, copy.Get(), bytes, static_cast<off_t>(copied)) == 0) {
                copied += bytes.size();
                continue;
            }
            // No room for the copy: the list goes on in memory, from what the copy holds.
            if (const int failure = ReadAll(io, copy.Get(), held); failure != 0) {
                throw CFileException(CFileException::Step::Read, failure, name);
            }
            held.resize(copied);
            copy = UniqueFd();
        }
        held.append(bytes);
        if (!copyTried && held.size() > keeping.inMemoryUpTo) {
            copyTried = true;
            copy = MakeUnnamedFile(io, keeping);
            if (copy && WriteAll(io, copy.Get(), held, 0) == 0) {
                copied = held.size();
                held = CString();
            } else {
                copy = UniqueFd();
            }
        }
    }
    if (copy) {
        return ReadListFile(io, copy.Get(), name, format, keeping);
    }
    return CountAndKeep(io, format, keeping,
                        [&held](ListSplitter& splitter) { splitter.Take(held); });
}
