#pragma once

#include "SubstringFinder.h"

#include <cstddef>
#include <string_view>

// The search of one replacement pass: from a start position, it walks the text for the text to
// find (F), and at every step of a walk it first asks whether the text there already reads as
// the replacement (R). That test compares the next n bytes (n being F's length, cut short at
// the end of the text) with R, so it can succeed only where R is as long as F, or where a
// shorter R ends the text. A place that reads as R holds an occurrence replaced already: the
// first-found pass then takes the file to be done, and the all-found pass leaves that place as
// it is and searches on after it.
//
// A walk starts at every position holding F's first byte and goes on while the bytes agree with
// F. The search ends at the first of: a walk that meets R (MetReplacement), a walk that
// completes F (Found, at the walk's start), or the end of the text (NotFound).
//
// This class finds that same first event in linear time without walking every position: it
// finds the first occurrence f of F, then asks only whether a place reading as R lies where some
// walk up to f would test it (from the start up to f + n - 1, and for an earlier place, only
// where a walk reaches it: the byte there is F's first byte, or a prefix of F ends right before
// it).
class ReplacementSearch {
  public:
    enum class Event { Found, MetReplacement, NotFound };
    struct Result {
        Event event;
        // Where the found occurrence, or the place met that reads as R, starts; meaningless for
        // NotFound.
        std::size_t position;
    };

    // Both texts must be non-empty.
    ReplacementSearch(std::string_view find, std::string_view replacement);

    // Searches `text` from `from`. Successive calls over the same text must come with growing
    // start positions (as a pass makes them), which lets the search remember where R stands;
    // call Reset before searching another text. `textEnds` false: the text goes on past the
    // bytes given, so that they are no end where a shorter R could be met.
    Result Next(std::string_view text, std::size_t from, bool textEnds = true);
    void Reset();

    std::size_t FindLength() const { return m_find.Needle().size(); }
    std::size_t ReplacementLength() const { return m_replacement.Needle().size(); }
    std::string_view Find() const { return m_find.Needle(); }

  private:
    bool WalkReaches(std::string_view text, std::size_t from, std::size_t place) const;
    Result ResolveEqualLengths(std::string_view text, std::size_t from, std::size_t found);
    Result ResolveShorterReplacement(std::string_view text, std::size_t from, std::size_t found,
                                     bool textEnds) const;
    std::size_t NextReplacementAt(std::string_view text, std::size_t from);

    SubstringFinder m_find;
    SubstringFinder m_replacement;
    bool m_sameTexts;
    // Where R was last looked for, and the first place at or after it that reads as R.
    std::size_t m_replacementFrom = SubstringFinder::npos;
    std::size_t m_replacementAt = SubstringFinder::npos;
};
