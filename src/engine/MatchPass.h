#pragma once

#include "MatchRefusal.h"
#include "Matcher.h"
#include "PassOutcome.h"
#include "PassSource.h"
#include "ReplaceMode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The outcome of a pass over a text, before anything is written.
struct TransformResult {
    PassOutcome outcome = PassOutcome::TextNotFound;
    std::size_t replacements = 0;  // the file needs rewriting exactly when this is not 0
    // Why the matcher left the text as it is, when it did (the outcome is then MatchLeftAsIs and
    // nothing is replaced).
    std::optional<MatchRefusal> refusal;
    // The new text's size less the old one's.
    std::int64_t sizeChange = 0;
};

// One replacement made: the occurrence's place and length in the original text, and the length
// of what was put there.
struct ReplacementMade {
    std::size_t position = 0;
    std::size_t length = 0;
    std::size_t newLength = 0;
};

// Called for every replacement made, in order, so that a caller can see exactly which spans
// changed.
using ReplacementObserver = std::function<void(const ReplacementMade&)>;

// The one pass of an edit over a text, whatever matches it and wherever the text comes from and
// goes: it asks the matcher for occurrences from the start, replaces the first, or in all-found
// mode every one in turn, each search going on right after the occurrence replaced and never
// looking inside the replacement; a place the matcher says already reads as the replacement ends
// a first-found pass, and an all-found one leaves it as it is and searches on after it.
//
// A window that cannot tell the next event moves on, keeping the bytes the matcher asks for and
// those it looks back at; the bytes it leaves behind go to the sink once the new text differs from
// the old. A matcher that would have the window hold more than `mostHeld` bytes, or that refuses
// the text, leaves it as it is: no replacement is counted, and a sink that took bytes already is
// the caller's to drop.
class MatchPass {
  public:
    // One pass over one text: each call after the first passes the same text again.
    MatchPass(Matcher& matcher, ReplaceMode mode, std::size_t mostHeld);

    // Searches the text up to its first replacement, writing nothing: replacements is 1 when
    // there is one to make (the outcome then is what the pass would give were it the last), 0
    // with the pass's final outcome otherwise.
    TransformResult Scan(PassSource& source);
    // Runs the whole pass into `sink` (the text up to the first replacement copied unchanged, the
    // rest after the last one too), continuing a Scan just made, or starting over. Writes nothing
    // when the pass replaces nothing.
    TransformResult Write(PassSource& source, PassSink& sink,
                          const ReplacementObserver& observer = {});
    // How many replacements the all-found pass would make, without making them.
    TransformResult CountAllFound(PassSource& source);

  private:
    struct Step {
        Matcher::Event event = Matcher::Event::NotFound;
        std::uint64_t position = 0;
        std::size_t length = 0;
        MatchRefusal refusal = MatchRefusal::MatchFailed;
    };

    void Start(PassSource& source);
    // The next event from m_from that the window decides, moving it on as needed; with `sink`,
    // the window's bytes passed over go there once something was replaced.
    Step Next(PassSource& source, PassSink* sink, ReplaceMode mode);
    TransformResult Stop(const Step& step) const;

    Matcher& m_matcher;
    ReplaceMode m_mode;
    std::size_t m_mostHeld;

    std::uint64_t m_from = 0;        // where the search goes on
    std::uint64_t m_copiedUpTo = 0;  // the new text holds the old one up to here
    std::int64_t m_sizeChange = 0;
    std::size_t m_replacements = 0;
    bool m_started = false;  // the text was passed over once already
    bool m_met = false;      // a place replaced already was met
    bool m_scanned = false;  // a Scan stopped at its first occurrence, m_pending
    Step m_pending;
    std::string m_replacement;  // the one being made, for a sink that takes no string
};
