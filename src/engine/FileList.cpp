#include "FileList.h"

#include "CFile.h"
#include "CFileException.h"

#include <algorithm>
#include <cerrno>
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

void FileList::Reserve(std::size_t paths, std::size_t bytes) {
    m_ends.reserve(m_ends.size() + paths);
    m_bytes.reserve(m_bytes.size() + bytes);
}

void FileList::Add(std::string_view path) {
    m_bytes.append(path);
    m_ends.push_back(m_bytes.size());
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

std::optional<FileList> ReadFileList(FileIo& io) {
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
    FileList paths;
    paths.Reserve(count, bytes);
    ListSplitter splitter([&paths](std::string_view entry) { paths.Add(PathOfEntry(entry)); });
    ReadInPieces(io, list.Fd(), name, [&](std::string_view piece) { return splitter.Take(piece); });
    splitter.Finish();
    list.Close();
    return paths;
}
