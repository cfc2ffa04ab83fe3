#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "FileBytes.h"
#include "FileIo.h"
#include "MatchBudget.h"
#include "MatchPass.h"
#include "PassSource.h"
#include "StreamedContent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Past this size a page is searched and rewritten in chunks, so that a pass holds a few chunks
// of it at most, whatever its size.
constexpr std::uint64_t kStreamedPageSize = std::uint64_t{8} << 20;
constexpr std::size_t kStreamChunk = std::size_t{4} << 20;

// The SHA-256 of a streamed page's old and new content, in hexadecimal.
struct PageDigests {
    CString oldHash;
    CString newHash;
};

// What an observer is told of a streamed page in place of its contents: their sizes, and their
// digests when the page gets new content and the observer wants them.
struct StreamedFacts {
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0;
    std::optional<PageDigests> digests;
};

// When a pass streams a page, and in what chunks, and how large a page it holds whole where it
// does not stream it (several edits, an observer that reads contents, a rewrite in place): a
// larger one is left as it is, with its line. Tests make them small.
struct StreamingSizes {
    std::uint64_t fromPageSize = kStreamedPageSize;
    std::size_t chunk = kStreamChunk;
    std::size_t mostHeldWhole = kMostBytesHeldWhole;
    // The most of a streamed page held at once for one match.
    std::size_t mostHeldForMatch = kMostHeldForMatch;
};

// The pass of one edit over a large page, open for reading: Scan tells whether it replaces
// anything, reading only; WriteTo then writes the new content into the page's new version as it
// is made, the bytes before the first replacement and after the last copied by the kernel. The
// observer hears of each replacement once, however often the content is written.
//
// A matcher that may leave a page as it is (anything but the plain literal) is run over the
// whole page by Scan, so that a page it refuses is known to be refused before anything is
// written; one that refuses it all the same while its new version is written (a time budget run
// out on the second reading) fails the writing.
class StreamedPage : public rewriting::StreamedContent {
  public:
    StreamedPage(FileIo& io, int page, const CString& listedPath, EditSequence::OneEdit edit,
                 ReplaceMode mode, const StreamingSizes& sizes, ReplacementObserver observer);
    ~StreamedPage() override;

    // Raises CFileException when the page cannot be read.
    TransformResult Scan();
    void WriteTo(int fd) override;
    // Runs the pass to its end, writing nothing, for its outcome alone.
    TransformResult Finish();
    // The replacements the all-found pass would make, writing nothing and telling nobody, or
    // the matcher's refusal.
    TransformResult CountAllFound();
    // Reads the page through, and runs the pass, for the digests of its two contents.
    PageDigests Digests();
    std::uint64_t Size() const override { return m_size; }
    // What the last WriteTo did.
    const TransformResult& Written() const { return m_written; }
    // The replacements the observer has heard of.
    std::size_t Told() const { return m_told; }

  private:
    class PageSource;
    class VersionSink;

    TransformResult Run(PassSink& sink);

    FileIo& m_io;
    int m_page;
    CString m_listedPath;  // its own: the page that owns this content goes where it is handed
    std::size_t m_chunk;
    std::size_t m_mostHeldForMatch;
    Edit m_edit;
    EditMatcher m_matcher;
    MatchPass m_pass;
    std::unique_ptr<PageSource> m_reader;
    TextInChunks m_source;
    ReplacementObserver m_observer;
    TransformResult m_written;
    std::uint64_t m_size = 0;
    std::size_t m_told = 0;
};
