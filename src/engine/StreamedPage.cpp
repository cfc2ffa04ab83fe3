/*
 * Passes over one open page run through a StreamedTransform, which pulls old bytes from a
 * PageSource and pushes new ones into a sink. The sink decides what a pass is for: VersionSink
 * writes a new version, DigestOfNew hashes, NoWhere drops the bytes. Passes the observer should
 * hear of go through Run, which shares one transform and the count of replacements already told. A
 * Scan leaves that transform at the first occurrence, and the next Run goes on from there; later
 * ones read the page from its start.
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

class StreamedPage::PageSource : public StreamedTransform::Source {
  public:
    PageSource(FileIo& io, int page, const CString& listedPath)
        : m_io(io), m_page(page), m_listedPath(listedPath) {}
    // A read interrupted by a signal is tried again. A short read is passed on as it is, so
    // callers read on until they get 0.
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
class StreamedPage::VersionSink : public StreamedTransform::Sink {
  public:
    VersionSink(FileIo& io, int page, int version, const CString& listedPath, std::size_t chunk)
        : m_io(io), m_page(page), m_version(version), m_listedPath(listedPath), m_chunk(chunk) {
        m_pending.reserve(chunk);
    }
    // What is pending goes out before a large piece is written directly, which keeps the order.
    // With a chunk of 10, 7 bytes pending and a piece of 5, the 7 are flushed and the 5 held; a
    // piece of 10 or more is never held.
    void Write(std::string_view bytes) override {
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
        // The copy goes straight to the version's descriptor, so the pieces made before it must be
        // there first.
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

StreamedPage::StreamedPage(FileIo& io, int page, const CString& listedPath, const Edit& edit,
                           ReplaceMode mode, std::size_t chunk, ReplacementObserver observer)
    : m_io(io),
      m_page(page),
      m_listedPath(listedPath),
      m_chunk(chunk),
      m_edit(edit),
      m_transform(edit.find, edit.replace, mode, chunk),
      m_observer(std::move(observer)) {}

TransformResult StreamedPage::Scan() {
    PageSource source(m_io, m_page, m_listedPath);
    return m_transform.Scan(source);
}

namespace {

class NoWhere : public StreamedTransform::Sink {
  public:
    void Write(std::string_view) override {}
    void CopyOld(std::uint64_t, std::uint64_t, bool) override {}
};

// Hashes the new content as it is made, reading the bytes the kernel would copy.
class DigestOfNew : public StreamedTransform::Sink {
  public:
    DigestOfNew(StreamedTransform::Source& old, std::size_t chunk)
        : m_old(old), m_buffer(chunk, '\0') {}
    void Write(std::string_view bytes) override { m_hash.Update(bytes); }
    void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) override {
        // With toEnd the length is ignored and only a read of 0 ends the loop. Otherwise 10 bytes
        // with a buffer of 4 are asked for as 4, 4 and 2.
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
    StreamedTransform::Source& m_old;
    CString m_buffer;
    Sha256 m_hash;
};

}  // namespace

TransformResult StreamedPage::Finish() {
    NoWhere sink;
    return Run(sink);
}

// Uses a transform of its own, so that a Scan waiting in m_transform and the count of told
// replacements stay as they are.
std::size_t StreamedPage::CountAllFound() {
    PageSource source(m_io, m_page, m_listedPath);
    NoWhere sink;
    StreamedTransform count(m_edit.find, m_edit.replace, ReplaceMode::AllFound, m_chunk);
    return count.Write(source, sink).replacements;
}

PageDigests StreamedPage::Digests() {
    PageSource source(m_io, m_page, m_listedPath);
    DigestOfNew ofNew(source, m_chunk);
    ofNew.CopyOld(0, 0, true);  // nothing replaced: the old content itself
    PageDigests digests{ofNew.FinishHex(), {}};
    DigestOfNew newSink(source, m_chunk);
    // Going through Run, this tells the observer of the replacements, and a later WriteTo tells
    // only of those beyond them. It also uses up a waiting Scan.
    Run(newSink);
    digests.newHash = newSink.FinishHex();
    return digests;
}

void StreamedPage::WriteTo(int fd) {
    VersionSink sink(m_io, m_page, fd, m_listedPath, m_chunk);
    // If the write fails, Size gives 0 and not the size of an earlier one.
    m_size = 0;
    m_written = Run(sink);
    sink.Flush();
    m_size = sink.Written();
}

TransformResult StreamedPage::Run(StreamedTransform::Sink& sink) {
    PageSource source(m_io, m_page, m_listedPath);
    // Counts this run alone, while m_told lasts across runs: if an earlier run told of 3 and then
    // failed, the first 3 here pass in silence and the 4th is told.
    std::size_t made = 0;
    return m_transform.Write(source, sink, [this, &made](std::size_t position) {
        // A content written again, after a failure, tells of nothing twice.
        if (++made > m_told) {
            // Set before the call, so that an observer that throws is not told of the same
            // replacement again.
            m_told = made;
            if (m_observer) {
                m_observer(position);
            }
        }
    });
}
