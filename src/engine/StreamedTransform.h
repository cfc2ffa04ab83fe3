#pragma once

#include "ReplaceMode.h"
#include "ReplacementSearch.h"
#include "TextTransform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The pass of TextTransform over a text read piece by piece, so that a text of any size is
// searched and rewritten holding only a window of it: a chunk, and the few bytes before it that
// an event found at its end may still depend on. Outcomes, replacements and the new text are
// exactly those of TransformText over the whole text.
//
// An event the search finds in a window is taken only when the bytes that decide it lie in the
// window: a replacement text met there always; an occurrence at p once the window holds the
// 2n - 1 bytes from p (the walks up to p test places up to p + n - 1, n bytes each); nothing
// found, at the end of the text. Otherwise the window moves on, keeping the last 2n - 2 bytes,
// where a walk that could still meet something may start.
class StreamedTransform {
  public:
    // Where the old text comes from.
    class Source {
      public:
        virtual ~Source() = default;
        // Up to `length` bytes from `offset` into `into`; fewer only at the end of the text, 0
        // past it. Raises on failure.
        virtual std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t length) = 0;
    };
    // Where the new text goes, in order.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void Write(std::string_view bytes) = 0;
        // The old text's bytes from `from`, `length` of them or up to the end of the text when
        // `toEnd`, copied unchanged.
        virtual void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) = 0;
    };

    // `chunk`: the bytes read at a time, at least 1.
    StreamedTransform(std::string_view find, std::string_view replacement, ReplaceMode mode,
                      std::size_t chunk);

    // Searches the text up to its first replacement, writing nothing: replacements is 1 when
    // there is one to make, and the outcome then is what the pass would give were it the last;
    // 0 with the pass's final outcome otherwise.
    TransformResult Scan(Source& source);
    // Runs the whole pass into `sink` (the text up to the first replacement copied unchanged,
    // the rest of the text after the last one too), continuing a Scan just made, or starting
    // over. Writes nothing when the pass replaces nothing.
    TransformResult Write(Source& source, Sink& sink, const ReplacementObserver& observer = {});

  private:
    struct Step {
        ReplacementSearch::Event event;
        std::uint64_t position;
    };
    void Start();
    // The next event from m_from, reading on as needed; with `sink`, the window's bytes before
    // it that are passed over go there.
    Step Next(Source& source, Sink* sink);
    void MoveOn(Source& source, Sink* sink);
    TransformResult Stop(Step step);

    ReplacementSearch m_search;
    std::string m_replacement;
    ReplaceMode m_mode;
    std::size_t m_findLength;
    std::size_t m_chunk;

    std::string m_window;
    std::uint64_t m_base = 0;        // where the window starts in the text
    bool m_windowEnds = false;       // the window reaches the end of the text
    std::uint64_t m_from = 0;        // where the search goes on
    std::uint64_t m_copiedUpTo = 0;  // the new text holds the old one up to here
    std::size_t m_replacements = 0;
    bool m_met = false;      // a place replaced already was met
    bool m_scanned = false;  // a Scan stopped at its first occurrence, m_pending
    Step m_pending{ReplacementSearch::Event::NotFound, 0};
};
