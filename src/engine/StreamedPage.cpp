/*
 * Streams one edit over an open page in chunks, so the new content can be hashed, counted or
 * written without being held whole. Scan, Finish, Digests and WriteTo drive the same pass over the
 * same source and differ mainly in the sink that receives its output: nowhere, a hash or the new
 * version's descriptor. A sink gets new text as bytes and untouched stretches as ranges of the old
 * page. The count of replacements already told is shared by these runs, so whichever reaches a
 * replacement first reports it.
 */
#include "StreamedPage.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "KernelCopy.h"
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <utility>

using Step = CFileException::Step;

// Reads at explicit offsets, so runs over the page need no rewinding. A count shorter than asked
// is passed on as it is, and 0 means the end of the page.
class StreamedPage::PageSource : public ChunkReader {
  public:
    PageSource(FileIo& io, int page, const CString& listedPath)
        : m_io(io), m_page(page), m_listedPath(listedPath) {}
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t length) override {
        for (;;) {
            const ssize_t got = m_io.PRead(m_page, into, length, static_cast<off_t>(offset));
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw CFileException(Step::Read, errno, m_listedPath);
            }
        }
    }

  private:
    FileIo& m_io;
    int m_page;
    const CString& m_listedPath;
};

// Gathers the new content's small pieces into writes of about a chunk each.
class StreamedPage::VersionSink : public PassSink {
  public:
    VersionSink(FileIo& io, int page, int version, const CString& listedPath, std::size_t chunk)
        : m_io(io), m_page(page), m_version(version), m_listedPath(listedPath), m_chunk(chunk) {
        m_pending.reserve(chunk);
    }
    void Write(std::string_view bytes) override {
        // Flushing first keeps the pending text within one chunk and the output in order. With a
        // chunk of 100 and 60 bytes pending, a piece of 50 sends out the 60 and is then held
        // itself; a piece of 100 or more is written directly.
        if (m_pending.size() + bytes.size() > m_chunk) {
            Flush();
        }
        if (bytes.size() >= m_chunk) {
            WriteNow(bytes);
        } else {
            m_pending.append(bytes);
        }
    }
    void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) override {
        // The pending bytes come before this range in the new content, so they must reach the
        // descriptor before the copy does.
        Flush();
        const CopyResult copy =
            CopyBytes(m_io, m_page, static_cast<off_t>(from), length, toEnd, m_version);
        m_written += copy.copied;
        if (copy.error != 0) {
            throw CFileException(copy.whileReading ? Step::Read : Step::Write, copy.error,
                                 m_listedPath);
        }
    }
    void Flush() {
        WriteNow(m_pending);
        m_pending.clear();
    }
    std::uint64_t Written() const { return m_written; }

  private:
    void WriteNow(std::string_view bytes) {
        if (const int error = WriteAll(m_io, m_version, bytes); error != 0) {
            throw CFileException(Step::Write, error, m_listedPath);
        }
        m_written += bytes.size();
    }

    FileIo& m_io;
    int m_page;
    int m_version;
    const CString& m_listedPath;
    std::size_t m_chunk;
    CString m_pending;
    std::uint64_t m_written = 0;
};

// The reader keeps a reference to the path, so it gets the member and not the parameter. The
// matcher and the reader must stay declared before the pass and the source built from them.
StreamedPage::StreamedPage(FileIo& io, int page, const CString& listedPath,
                           EditSequence::OneEdit edit, ReplaceMode mode,
                           const StreamingSizes& sizes, ReplacementObserver observer)
    : m_io(io),
      m_page(page),
      m_listedPath(listedPath),
      m_chunk(sizes.chunk),
      m_mostHeldForMatch(sizes.mostHeldForMatch),
      m_edit(std::move(edit.edit)),
      m_matcher(std::move(edit.matcher)),
      m_pass(*m_matcher, mode, m_mostHeldForMatch),
      m_reader(std::make_unique<PageSource>(m_io, m_page, m_listedPath)),
      m_source(*m_reader, m_chunk),
      m_observer(std::move(observer)) {}

// Defined here because destroying m_reader needs the complete PageSource.
StreamedPage::~StreamedPage() = default;

TransformResult StreamedPage::Scan() {
    // This full run already tells the observer of its replacements; a later WriteTo then repeats
    // none of them.
    if (!m_edit.options.IsPlainLiteral()) {
        if (TransformResult whole = Finish(); whole.replacements == 0) {
            return whole;
        }
    }
    return m_pass.Scan(m_source);
}

namespace {

// Hashes the new content as it is made, reading the bytes the kernel would copy.
class DigestOfNew : public PassSink {
  public:
    DigestOfNew(ChunkReader& old, std::size_t chunk) : m_old(old), m_buffer(chunk, '\0') {}
    void Write(std::string_view bytes) override { m_hash.Update(bytes); }
    void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) override {
        // With toEnd the length is ignored and only an empty read ends the loop. Otherwise 10
        // bytes through a buffer of 4 are asked for as 4, 4 and 2.
        for (std::uint64_t left = length; toEnd || left > 0;) {
            const std::size_t want =
                toEnd ? m_buffer.size()
                      : static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
            const std::size_t got = m_old.ReadAt(from, m_buffer.data(), want);
            if (got == 0) {
                return;
            }
            m_hash.Update(std::string_view(m_buffer).substr(0, got));
            from += got;
            left -= toEnd ? 0 : got;
        }
    }
    CString FinishHex() { return m_hash.FinishHex(); }

  private:
    ChunkReader& m_old;
    CString m_buffer;
    Sha256 m_hash;
};

}  // namespace

TransformResult StreamedPage::Finish() {
    TextToNowhere sink;
    return Run(sink);
}

// Uses a source and a pass of its own, leaving the page's pass and the told count untouched.
TransformResult StreamedPage::CountAllFound() {
    TextInChunks source(*m_reader, m_chunk);
    MatchPass count(*m_matcher, ReplaceMode::AllFound, m_mostHeldForMatch);
    return count.CountAllFound(source);
}

PageDigests StreamedPage::Digests() {
    DigestOfNew ofNew(*m_reader, m_chunk);
    ofNew.CopyOld(0, 0, true);  // nothing replaced: the old content itself
    PageDigests digests{ofNew.FinishHex(), {}};
    DigestOfNew newSink(*m_reader, m_chunk);
    Run(newSink);
    digests.newHash = newSink.FinishHex();
    return digests;
}

void StreamedPage::WriteTo(int fd) {
    VersionSink sink(m_io, m_page, fd, m_listedPath, m_chunk);
    // Stays 0 if the writing throws, since the size is set only after the last flush.
    m_size = 0;
    m_written = Run(sink);
    if (m_written.refusal) {
        // Judged whole before, refused now: the version half written must not become the page.
        throw CFileException(Step::Read, ETIME, m_listedPath);
    }
    sink.Flush();
    m_size = sink.Written();
}

TransformResult StreamedPage::Run(PassSink& sink) {
    std::size_t made = 0;
    return m_pass.Write(m_source, sink, [this, &made](const ReplacementMade& span) {
        // A content written again, after a failure, tells of nothing twice.
        if (++made > m_told) {
            m_told = made;
            if (m_observer) {
                m_observer(span);
            }
        }
    });
}
