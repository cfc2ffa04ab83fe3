#include "FileList.h"

#include "CFile.h"
#include "CFileException.h"
#include "FileBytes.h"
#include "MappedFile.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kListPiece = 64 * 1024;

// An entry's path: its text less the line break that ends it.
std::string_view PathOfEntry(std::string_view entry) {
    if (entry.ends_with("\r\n")) {
        entry.remove_suffix(2);
    } else if (entry.ends_with('\n')) {
        entry.remove_suffix(1);
    }
    return entry;
}

// Splits a list handed over in pieces, as it is read, into its entries' texts, line breaks
// included, each told to `entry` as soon as it is closed: what a split of the whole would give,
// wherever the pieces end. The first bytes wait until there are enough of them to tell a byte-order
// mark, and an entry cut by the end of a piece is kept until the piece that closes it.
template <typename Entry>
class ListSplitter {
  public:
    explicit ListSplitter(Entry entry) : m_entry(std::move(entry)) {}

    // Takes the next piece; false once the list has ended at a zero byte.
    bool Take(std::string_view piece) {
        if (m_ended) {
            return false;
        }
        if (!m_started && m_head.empty() && piece.size() > kByteOrderMark.size()) {
            m_started = true;
            return TakeFirst(piece);
        }
        if (!m_started) {
            m_head.append(piece);
            if (m_head.size() <= kByteOrderMark.size()) {
                return true;
            }
            m_started = true;
            return TakeFirst(std::exchange(m_head, CString()));
        }
        return TakeBody(piece);
    }

    // The list has no more bytes: an entry no ">" closed is no entry.
    void Finish() {
        if (!m_started && !m_ended) {
            m_started = true;
            TakeFirst(std::exchange(m_head, CString()));
        }
    }

  private:
    bool TakeFirst(std::string_view bytes) {
        if (bytes.starts_with(kByteOrderMark)) {
            bytes.remove_prefix(kByteOrderMark.size());
        }
        if (bytes.empty()) {
            return true;
        }
        if (bytes.front() == '\0') {
            m_ended = true;
            return false;
        }
        // The first byte opens the first entry and is never examined.
        return TakeBody(bytes.substr(1));
    }

    bool TakeBody(std::string_view piece) {
        const std::size_t zero = piece.find('\0');
        if (zero != std::string_view::npos) {
            piece = piece.substr(0, zero);
            m_ended = true;
        }
        for (std::size_t closing = piece.find('>'); closing != std::string_view::npos;
             closing = piece.find('>')) {
            if (m_open.empty()) {
                m_entry(piece.substr(0, closing));
            } else {
                m_open.append(piece.substr(0, closing));
                m_entry(std::string_view(m_open));
                m_open.clear();
            }
            piece.remove_prefix(closing + 1);
        }
        m_open.append(piece);
        return !m_ended;
    }

    Entry m_entry;
    CString m_head;  // the first bytes, until there are enough to tell a byte-order mark
    CString m_open;  // the entry not closed yet
    bool m_started = false;
    bool m_ended = false;
};

// Reads the open list by pieces, from its start, handing each to `take` until it says the list
// has ended. Raises CFileException for `path` when a read fails.
template <typename Take>
void ReadInPieces(FileIo& io, int fd, const CString& path, Take take) {
    CString piece(kListPiece, '\0');
    for (off_t at = 0;;) {
        const ssize_t got = io.PRead(fd, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(CFileException::Step::Read, errno, path);
        }
        if (got == 0 || !take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            return;
        }
        at += got;
    }
}

// Writes what it is given to one region of a file, by pieces, from the region's start.
class PieceWriter {
  public:
    PieceWriter(FileIo& io, int fd, std::size_t start) : m_io(io), m_fd(fd), m_at(start) {
        m_piece.reserve(kListPiece);
    }

    // False once a write has failed; everything after it is dropped.
    bool Add(std::string_view bytes) {
        while (m_written && !bytes.empty()) {
            const std::size_t room = std::min(bytes.size(), kListPiece - m_piece.size());
            m_piece.append(bytes.substr(0, room));
            bytes.remove_prefix(room);
            if (m_piece.size() == kListPiece) {
                Flush();
            }
        }
        return m_written;
    }

    bool Flush() {
        if (m_written && !m_piece.empty()) {
            m_written = WriteAll(m_io, m_fd, m_piece, static_cast<off_t>(m_at)) == 0;
            m_at += m_piece.size();
            m_piece.clear();
        }
        return m_written;
    }

  private:
    FileIo& m_io;
    int m_fd;
    std::size_t m_at;
    CString m_piece;
    bool m_written = true;
};

// The folder for the unnamed file of a long list.
CString ListFolder(const ListKeeping& keeping) {
    if (!keeping.folder.empty()) {
        return keeping.folder;
    }
    const char* temporary = std::getenv("TMPDIR");
    return CString(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
}

}  // namespace

// The file holds where each of the `count` paths ends, then the paths' bytes, one after another.
class ListInFile {
  public:
    ListInFile(MappedFile file, std::size_t count) : m_file(std::move(file)), m_count(count) {}

    std::string_view Path(std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : End(index - 1);
        return m_file.Bytes().substr(EndsSize() + start, End(index) - start);
    }

    // Called by the run's thread alone, as it goes through the list.
    void LetGoBefore(std::size_t index) const {
        index = std::min(index, m_count);
        // A few pages at a time, not a call for every entry.
        if (index <= m_letGoneBefore || (index < m_count && index - m_letGoneBefore < kAtOnce)) {
            return;
        }
        const std::size_t from = m_letGoneBefore;
        const std::size_t fromPaths = from == 0 ? 0 : End(from - 1);
        const std::size_t toPaths = index == 0 ? 0 : End(index - 1);
        // Touching a page maps its neighbours too, those let go just before included: each let-go
        // reaches back over the most the system maps at once.
        m_file.LetGo(Back(from * sizeof(std::size_t), 0), index * sizeof(std::size_t));
        m_file.LetGo(Back(EndsSize() + fromPaths, EndsSize()), EndsSize() + toPaths);
        m_letGoneBefore = index;
    }

  private:
    static constexpr std::size_t kAtOnce = 1024;
    static constexpr std::size_t kMappedAround = 2 << 20;

    static std::size_t Back(std::size_t offset, std::size_t start) {
        return offset - std::min(offset - start, kMappedAround);
    }
    std::size_t EndsSize() const { return m_count * sizeof(std::size_t); }
    std::size_t End(std::size_t index) const {
        std::size_t end = 0;
        std::memcpy(&end, m_file.Bytes().data() + index * sizeof(std::size_t), sizeof end);
        return end;
    }

    MappedFile m_file;
    std::size_t m_count;
    mutable std::size_t m_letGoneBefore = 0;
};

namespace {

// Reads the open list again into an unnamed file of `keeping`'s folder and maps it, for a list
// counted at `count` entries of `bytes` bytes; nothing where the file cannot be made, written or
// mapped, or the list read no longer has that count, and the list is then held in memory. A
// failing read of the list raises CFileException.
std::optional<FileList> KeepInFile(FileIo& io, int list, const CString& name, std::size_t count,
                                   std::size_t bytes, const ListKeeping& keeping) {
    UniqueFd file(io, io.Open(ListFolder(keeping).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file) {
        return std::nullopt;
    }
    const std::size_t endsSize = count * sizeof(std::size_t);
    PieceWriter ends(io, file.Get(), 0);
    PieceWriter paths(io, file.Get(), endsSize);
    std::size_t kept = 0;
    std::size_t end = 0;
    bool written = true;
    ListSplitter splitter([&](std::string_view entry) {
        const std::string_view path = PathOfEntry(entry);
        end += path.size();
        ++kept;
        // Past the count the ends would run into the paths: the file is not used then.
        written = written && kept <= count && paths.Add(path) &&
                  ends.Add(std::string_view(reinterpret_cast<const char*>(&end), sizeof end));
    });
    ReadInPieces(io, list, name, [&](std::string_view piece) { return splitter.Take(piece); });
    splitter.Finish();
    if (!written || kept != count || end != bytes || !paths.Flush() || !ends.Flush()) {
        return std::nullopt;
    }
    auto mapped = MappedFile::Map(io, file.Get(), endsSize + bytes);
    if (!mapped) {
        return std::nullopt;
    }
    return FileList(std::make_shared<const ListInFile>(std::move(*mapped), count), count);
}

}  // namespace

std::vector<CString> ParseFileList(std::string_view bytes) {
    std::size_t count = 0;
    ListSplitter counter([&count](std::string_view) { ++count; });
    counter.Take(bytes);
    counter.Finish();
    // A list of many pages is held for the whole run: no room beyond its entries.
    std::vector<CString> paths;
    paths.reserve(count);
    ListSplitter splitter(
        [&paths](std::string_view entry) { paths.emplace_back(PathOfEntry(entry)); });
    splitter.Take(bytes);
    splitter.Finish();
    return paths;
}

FileList::FileList(const std::vector<CString>& paths) {
    std::size_t bytes = 0;
    for (const CString& path : paths) {
        bytes += path.size();
    }
    Reserve(paths.size(), bytes);
    for (const CString& path : paths) {
        Add(path);
    }
}

FileList::FileList(std::shared_ptr<const ListInFile> file, std::size_t size)
    : m_file(std::move(file)), m_size(size) {}

std::string_view FileList::InFile(std::size_t index) const {
    return m_file->Path(index);
}

void FileList::LetGoBefore(std::size_t index) const {
    if (m_file) {
        m_file->LetGoBefore(index);
    }
}

void FileList::Reserve(std::size_t paths, std::size_t bytes) {
    m_ends.reserve(m_ends.size() + paths);
    m_bytes.reserve(m_bytes.size() + bytes);
}

void FileList::Add(std::string_view path) {
    m_bytes.append(path);
    m_ends.push_back(m_bytes.size());
    ++m_size;
}

std::vector<CString> ParseNulSeparatedList(std::string_view bytes) {
    std::vector<CString> paths;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\0'), bytes.size());
        paths.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return paths;
}

CString FormatFileList(const std::vector<CString>& paths) {
    CString list;
    for (const CString& path : paths) {
        list.append(">").append(path).append("\r\n");
    }
    return list.append(">\r\n");
}

std::optional<FileList> ReadFileList(FileIo& io, const ListKeeping& keeping) {
    const CString name(kFileListName);
    CFile list(io);
    if (!list.Open(name, CFile::Mode::Read)) {
        return std::nullopt;
    }
    // Read twice, by pieces: once to count the entries, once to keep them, so that a long list
    // is held once, as its entries, never as its bytes beside them.
    std::size_t count = 0;
    std::size_t bytes = 0;
    ListSplitter counter([&](std::string_view entry) {
        ++count;
        bytes += PathOfEntry(entry).size();
    });
    ReadInPieces(io, list.Fd(), name, [&](std::string_view piece) { return counter.Take(piece); });
    counter.Finish();
    // Kept in a file, the list is read from a copy of its own: what changes in List.txt later
    // cannot change the run.
    if (count > 0 && count * sizeof(std::size_t) + bytes > keeping.inMemoryUpTo) {
        if (std::optional<FileList> kept = KeepInFile(io, list.Fd(), name, count, bytes, keeping)) {
            list.Close();
            return kept;
        }
    }
    FileList paths;
    paths.Reserve(count, bytes);
    ListSplitter splitter([&paths](std::string_view entry) { paths.Add(PathOfEntry(entry)); });
    ReadInPieces(io, list.Fd(), name, [&](std::string_view piece) { return splitter.Take(piece); });
    splitter.Finish();
    list.Close();
    return paths;
}
