#include "ReplacementSearch.h"

#include <algorithm>

namespace {
constexpr std::size_t npos = SubstringFinder::npos;
}

ReplacementSearch::ReplacementSearch(std::string_view find, std::string_view replacement)
    : m_find(find), m_replacement(replacement), m_sameTexts(find == replacement) {}

void ReplacementSearch::Reset() {
    m_replacementFrom = npos;
    m_replacementAt = npos;
}

ReplacementSearch::Result ReplacementSearch::Next(std::string_view text, std::size_t from,
                                                  bool textEnds) {
    const std::size_t n = m_find.Needle().size();
    const std::size_t r = m_replacement.Needle().size();
    const std::size_t found = m_find.Find(text, from);
    if (r < n) {
        return ResolveShorterReplacement(text, from, found, textEnds);
    }
    if (r == n) {
        return ResolveEqualLengths(text, from, found);
    }
    // A longer R never fits in the n bytes that the test compares.
    return found == npos ? Result{Event::NotFound, 0} : Result{Event::Found, found};
}

std::size_t ReplacementSearch::NextReplacementAt(std::string_view text, std::size_t from) {
    const bool known = m_replacementFrom != npos && m_replacementFrom <= from &&
                       (m_replacementAt == npos || m_replacementAt >= from);
    if (!known) {
        m_replacementFrom = from;
        m_replacementAt = m_replacement.Find(text, from);
    }
    return m_replacementAt;
}

// Whether some walk that starts at or after `from` makes a test at `place`: one that starts
// there (the byte is F's first byte), or one that started earlier and whose bytes agreed with F
// all the way up to `place`, which means a prefix of F, shorter than F, ends right before it.
bool ReplacementSearch::WalkReaches(std::string_view text, std::size_t from,
                                    std::size_t place) const {
    const std::string_view find = m_find.Needle();
    if (text[place] == find[0]) {
        return true;
    }
    const std::size_t reach = find.size() - 1;
    std::size_t matched = 0;
    for (std::size_t p = std::max(from, place >= reach ? place - reach : 0); p < place; ++p) {
        matched = m_find.Step(matched, static_cast<unsigned char>(text[p]));
    }
    return matched > 0 && matched < find.size();
}

ReplacementSearch::Result ReplacementSearch::ResolveShorterReplacement(std::string_view text,
                                                                       std::size_t from,
                                                                       std::size_t found,
                                                                       bool textEnds) const {
    const std::size_t n = m_find.Needle().size();
    const std::string_view replacement = m_replacement.Needle();
    // A shorter R can only be met as the very end of the text.
    const bool endsWithReplacement = textEnds && text.size() >= replacement.size() &&
                                     text.substr(text.size() - replacement.size()) == replacement &&
                                     text.size() - replacement.size() >= from;
    if (!endsWithReplacement) {
        return found == npos ? Result{Event::NotFound, 0} : Result{Event::Found, found};
    }
    const std::size_t place = text.size() - replacement.size();
    if (found != npos) {
        // The place lies after the occurrence's start; the occurrence's own walk tests it when
        // it lies within the occurrence.
        return place <= found + n - 1 ? Result{Event::MetReplacement, place}
                                      : Result{Event::Found, found};
    }
    return WalkReaches(text, from, place) ? Result{Event::MetReplacement, place}
                                          : Result{Event::NotFound, 0};
}

ReplacementSearch::Result ReplacementSearch::ResolveEqualLengths(std::string_view text,
                                                                 std::size_t from,
                                                                 std::size_t found) {
    const std::string_view find = m_find.Needle();
    const std::size_t n = find.size();
    const Result noMeeting =
        found == npos ? Result{Event::NotFound, 0} : Result{Event::Found, found};
    if (m_sameTexts) {
        // The walk of the occurrence meets R at its very first step.
        return found == npos ? noMeeting : Result{Event::MetReplacement, found};
    }
    // Places reading as R matter up to the last byte of the occurrence's own walk.
    const std::size_t limit = found == npos ? npos : found + n - 1;
    std::size_t place = NextReplacementAt(text, from);
    if (place == npos || place > limit) {
        return noMeeting;
    }
    if (place >= found && found != npos) {
        return Result{Event::MetReplacement, place};
    }
    if (m_replacement.Needle()[0] == find[0] || n == 1) {
        // With the same first byte, the walk that starts at the place tests it. With a one-byte
        // F a walk tests only its own start, where the byte is F's, not R's.
        return n == 1 ? noMeeting : Result{Event::MetReplacement, place};
    }

    // Places reading as R stand before the occurrence: go through the text with one automaton
    // finding those places and a second one, n - 1 bytes behind, telling whether a walk reaches
    // each of them. Where the next place is far ahead, jump to it.
    std::size_t rMatched = 0;
    std::size_t fMatched = 0;
    std::size_t fAt = place >= n - 1 ? std::max(from, place - (n - 1)) : from;
    std::size_t q = place;
    std::size_t slowSince = q;
    while (q < text.size()) {
        rMatched = m_replacement.Step(rMatched, static_cast<unsigned char>(text[q]));
        if (rMatched == n) {
            const std::size_t at = q + 1 - n;
            if (at > limit) {
                return noMeeting;
            }
            if (found != npos && at >= found) {
                return Result{Event::MetReplacement, at};
            }
            if (at - fAt > n - 1) {
                fAt = at - (n - 1);
                fMatched = 0;
            }
            for (; fAt < at; ++fAt) {
                fMatched = m_find.Step(fMatched, static_cast<unsigned char>(text[fAt]));
            }
            if (text[at] == find[0] || (fMatched > 0 && fMatched < n)) {
                return Result{Event::MetReplacement, at};
            }
        }
        ++q;
        if (found != npos && q >= limit + n) {
            return noMeeting;
        }
        if (rMatched == 0 && q - slowSince >= 2 * n) {
            const std::size_t next = NextReplacementAt(text, q);
            if (next == npos || next > limit) {
                return noMeeting;
            }
            if (next >= q + 2 * n) {
                q = next;
            }
            slowSince = q;
        }
    }
    return noMeeting;
}
