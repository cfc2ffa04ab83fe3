#include "ListInFile.h"

#include "FileBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The paths let go of at once.
constexpr std::size_t kLetGoAtOnce = 1024;
// Touching a page of a mapped file maps its neighbours too, up to this much of it.
constexpr std::size_t kMappedAround = 2 << 20;
constexpr std::size_t kWritePiece = 64 * 1024;

// `offset` moved back over what the system may have mapped again around it, not before `start`.
std::size_t Back(std::size_t offset, std::size_t start) {
    return offset - std::min(offset - start, kMappedAround);
}

// Writes what it is given to one region of a file, by pieces, from the region's start.
class PieceWriter {
  public:
    PieceWriter(FileIo& io, int fd, std::size_t start) : m_io(io), m_fd(fd), m_at(start) {
        m_piece.reserve(kWritePiece);
    }

    // False once a write has failed; everything after it is dropped.
    bool Add(std::string_view bytes) {
        while (m_written && !bytes.empty()) {
            const std::size_t room = std::min(bytes.size(), kWritePiece - m_piece.size());
            m_piece.append(bytes.substr(0, room));
            bytes.remove_prefix(room);
            if (m_piece.size() == kWritePiece) {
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

}  // namespace

void ListInFile::LetGoBefore(std::size_t index) const {
    index = std::min(index, m_count);
    if (index <= m_letGoneBefore || (index < m_count && index - m_letGoneBefore < kLetGoAtOnce)) {
        return;
    }
    const std::size_t from = m_letGoneBefore;
    const std::size_t fromPaths = from == 0 ? 0 : End(from - 1);
    const std::size_t toPaths = End(index - 1);
    // Each let-go reaches back over the pages mapped again since the last one.
    m_file.LetGo(Back(from * sizeof(std::size_t), 0), index * sizeof(std::size_t));
    m_file.LetGo(Back(EndsSize() + fromPaths, EndsSize()), EndsSize() + toPaths);
    m_letGoneBefore = index;
}

std::size_t ListInFile::End(std::size_t index) const {
    std::size_t end = 0;
    std::memcpy(&end, m_file.Bytes().data() + index * sizeof(std::size_t), sizeof end);
    return end;
}

std::optional<FileList> KeepListInFile(FileIo& io, UniqueFd file, ListFormat format, ListSize size,
                                       const std::function<void(ListSplitter&)>& read) {
    const std::size_t endsSize = size.count * sizeof(std::size_t);
    PieceWriter ends(io, file.Get(), 0);
    PieceWriter paths(io, file.Get(), endsSize);
    ListSize kept;
    bool written = true;
    ListSplitter splitter(format, [&](std::string_view path) {
        kept.bytes += path.size();
        ++kept.count;
        // Past the count the ends would run into the paths: the file is not used then.
        written = written && kept.count <= size.count && paths.Add(path) &&
                  ends.Add(std::string_view(reinterpret_cast<const char*>(&kept.bytes),
                                            sizeof kept.bytes));
    });
    read(splitter);
    splitter.Finish();
    if (!written || kept.count != size.count || kept.bytes != size.bytes || !paths.Flush() ||
        !ends.Flush()) {
        return std::nullopt;
    }
    std::optional<MappedFile> mapped = MappedFile::Map(io, file.Get(), endsSize + size.bytes);
    if (!mapped) {
        return std::nullopt;
    }
    return FileList(std::make_shared<const ListInFile>(std::move(*mapped), size.count), size.count);
}
