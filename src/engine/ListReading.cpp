#include "ListReading.h"

#include "AnonymousFile.h"
#include "CFile.h"
#include "CFileException.h"
#include "FileBytes.h"
#include "ListInFile.h"
#include "ListSplitter.h"
#include "OwnInput.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t kListPiece = 64 * 1024;

// Reads a list from its start into a splitter; the cap it went past, if it did.
using ReadList = std::function<std::optional<ListTooLong>(ListSplitter&)>;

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

// The bytes a list's next read may take: one past the cap, so that a list that goes on beyond
// it shows as such.
std::size_t Room(std::uint64_t read, const ListKeeping& keeping) {
    const std::uint64_t left = keeping.mostBytes - std::min(read, keeping.mostBytes);
    return left >= kListPiece ? kListPiece : static_cast<std::size_t>(left) + 1;
}

// After a piece: the cap a list has gone past, if it has. `ended` when the splitter said the
// list ended in it, which it did within the bytes it may have.
std::optional<ListTooLong> PastCap(std::uint64_t read, bool ended, const ListSplitter& splitter,
                                   const ListKeeping& keeping) {
    if (splitter.Count() > keeping.mostEntries) {
        return ListTooLong{ListTooLong::Cap::Entries, keeping.mostEntries};
    }
    if (!ended && read > keeping.mostBytes) {
        return ListTooLong{ListTooLong::Cap::Bytes, keeping.mostBytes};
    }
    return std::nullopt;
}

// Reads the open file by pieces, from its start, handing each to `splitter` until it says the
// list has ended, the file ends or the list goes past a cap. Raises CFileException for `name`
// when a read fails.
std::optional<ListTooLong> ReadInPieces(FileIo& io, int fd, const CString& name,
                                        ListSplitter& splitter, const ListKeeping& keeping) {
    CString piece(kListPiece, '\0');
    for (std::uint64_t at = 0;;) {
        const ssize_t got = io.PRead(fd, piece.data(), Room(at, keeping), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(CFileException::Step::Read, errno, name);
        }
        if (got == 0) {
            return std::nullopt;
        }
        at += static_cast<std::uint64_t>(got);
        const bool ended =
            !splitter.Take(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        if (auto past = PastCap(at, ended, splitter, keeping); past || ended) {
            return past;
        }
    }
}

// Counts the paths of the list `read` gives, then keeps them in a file where the list is long,
// or holds them in memory.
ListRead CountAndKeep(FileIo& io, ListFormat format, const ListKeeping& keeping,
                      const ReadList& read) {
    ListSize size;
    ListSplitter counter(format, [&size](std::string_view path) { size.bytes += path.size(); });
    if (auto past = read(counter)) {
        return *past;
    }
    counter.Finish();
    size.count = counter.Count();
    if (size.count > keeping.mostEntries) {
        return ListTooLong{ListTooLong::Cap::Entries, keeping.mostEntries};
    }
    if (size.count > 0 && size.count * sizeof(std::size_t) + size.bytes > keeping.inMemoryUpTo) {
        if (UniqueFd file = MakeUnnamedFile(io, keeping)) {
            std::optional<ListTooLong> past;
            std::optional<FileList> kept =
                KeepListInFile(io, std::move(file), format, size,
                               [&](ListSplitter& splitter) { past = read(splitter); });
            if (past) {
                return *past;
            }
            if (kept) {
                return std::move(*kept);
            }
        }
    }
    // Held for the whole run: no room beyond its paths.
    FileList paths;
    paths.Reserve(size.count, size.bytes);
    ListSplitter splitter(format, [&paths](std::string_view path) { paths.Add(path); });
    if (auto past = read(splitter)) {
        return *past;
    }
    splitter.Finish();
    return paths;
}

// The paths of a list that comes through a stream, written down again in the list's format as
// the splitter tells them: what is kept ends where the list ended and holds no empty name the
// list skipped. Held in memory until it is long; then copied into an unnamed file, and written
// on there, unless the copy fails, when it goes on in memory from what the copy holds.
class StreamKeeper {
  public:
    StreamKeeper(FileIo& io, ListFormat format, const ListKeeping& keeping, const CString& name)
        : m_io(io), m_format(format), m_keeping(keeping), m_name(name) {}

    void Add(std::string_view path) {
        if (m_format == ListFormat::NulSeparated) {
            m_held.append(path).push_back('\0');
        } else {
            // ">" opens each entry and the next ">" closes it: the line break appended is what
            // the reading takes off again, whatever the path ends with.
            m_held.append(">").append(path).append("\r\n");
        }
    }

    // The paths added since the last call go on to the copy, or start one once they are long.
    void Settle() {
        if (m_copy && m_held.empty()) {
            return;
        }
        if (m_copy) {
            if (WriteAll(m_io, m_copy.Get(), m_held, static_cast<off_t>(m_copied)) == 0) {
                m_copied += m_held.size();
                m_held.clear();
                return;
            }
            // No room for the copy: the list goes on in memory, from what the copy holds.
            CString copied;
            if (const int failure = ReadAll(m_io, m_copy.Get(), copied); failure != 0) {
                throw CFileException(CFileException::Step::Read, failure, m_name);
            }
            copied.resize(m_copied);
            m_held.insert(0, copied);
            m_copy = UniqueFd();
        }
        if (!m_copyTried && m_held.size() > m_keeping.inMemoryUpTo) {
            m_copyTried = true;
            m_copy = MakeUnnamedFile(m_io, m_keeping);
            if (m_copy && WriteAll(m_io, m_copy.Get(), m_held, 0) == 0) {
                m_copied = m_held.size();
                m_held = CString();
            } else {
                m_copy = UniqueFd();
            }
        }
    }

    // The list as kept, read for the run. Its bytes were judged as they came: what is kept may
    // be a little longer (a line feed written down as CR LF), so only its entries count again.
    ListRead Finish() {
        if (m_format == ListFormat::Entries) {
            m_held.append(">");  // closes the last entry
        }
        Settle();
        ListKeeping again = m_keeping;
        again.mostBytes = std::numeric_limits<std::uint64_t>::max();
        if (m_copy) {
            return ReadListFile(m_io, m_copy.Get(), m_name, m_format, again);
        }
        return CountAndKeep(m_io, m_format, again,
                            [this](ListSplitter& splitter) -> std::optional<ListTooLong> {
                                splitter.Take(m_held);
                                return std::nullopt;
                            });
    }

  private:
    FileIo& m_io;
    ListFormat m_format;
    const ListKeeping& m_keeping;
    const CString& m_name;
    CString m_held;
    UniqueFd m_copy;
    std::size_t m_copied = 0;
    bool m_copyTried = false;
};

}  // namespace

FileListRead ReadFileList(FileIo& io, const ListKeeping& keeping) {
    const CString name(kFileListName);
    auto opened = OpenOwnInput(io, name, false);
    if (auto* others = std::get_if<WrittenByOthers>(&opened)) {
        return {std::nullopt, std::move(*others)};
    }
    if (const auto* failure = std::get_if<WalkFailure>(&opened)) {
        if (failure->kind == WalkFailure::Kind::Call) {
            return {};
        }
        return {std::nullopt, *failure};
    }
    CFile list(io);
    list.Adopt(std::move(std::get<CheckedFile>(opened)), name);
    ListRead read = ReadListFile(io, list.Fd(), name, ListFormat::Entries, keeping);
    list.Close();
    if (auto* tooLong = std::get_if<ListTooLong>(&read)) {
        return {std::nullopt, *tooLong};
    }
    return {std::move(std::get<FileList>(read)), std::nullopt};
}

ListRead ReadListFile(FileIo& io, int fd, const CString& name, ListFormat format,
                      const ListKeeping& keeping) {
    return CountAndKeep(io, format, keeping, [&](ListSplitter& splitter) {
        return ReadInPieces(io, fd, name, splitter, keeping);
    });
}

ListRead ReadListStream(FileIo& io, int fd, const CString& name, ListFormat format,
                        const ListKeeping& keeping) {
    StreamKeeper kept(io, format, keeping, name);
    ListSplitter splitter(format, [&kept](std::string_view path) { kept.Add(path); });
    CString piece(kListPiece, '\0');
    for (std::uint64_t read = 0;;) {
        const ssize_t got = io.Read(fd, piece.data(), Room(read, keeping));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(CFileException::Step::Read, errno, name);
        }
        if (got == 0) {
            break;
        }
        read += static_cast<std::uint64_t>(got);
        const bool ended =
            !splitter.Take(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        if (auto past = PastCap(read, ended, splitter, keeping)) {
            return *past;
        }
        if (ended) {
            break;
        }
        kept.Settle();
    }
    splitter.Finish();
    if (splitter.Count() > keeping.mostEntries) {
        return ListTooLong{ListTooLong::Cap::Entries, keeping.mostEntries};
    }
    return kept.Finish();
}
