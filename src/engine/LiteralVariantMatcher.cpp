/*
 * Turns the text to find and the replacement into two escaped patterns, one for occurrences and
 * one for places that already read as the replacement, and goes through a page with both. Make
 * builds the pair or tells why it cannot. Next looks for an occurrence first, then for the
 * replacement up to that point, and a replacement met there wins. A Found step also settles the
 * kind of line break AppendReplacement writes, so that call belongs right after its Next;
 * StartText comes before each new page.
 */
#include "LiteralVariantMatcher.h"

#include <algorithm>

namespace {

using Break = LiteralVariantMatcher::Break;
using Kind = PatternSearch::Hit::Kind;

// Any one line break: CR LF as one, an LF that is no CR LF's second half, a CR that is no CR
// LF's first, so that a break of the text never matches half of the page's.
constexpr std::string_view kAnyBreak = "(\\r\\n|(?<!\\r)\\n|\\r(?!\\n))";

// `text` cut at its line breaks (LF, CR LF, CR).
std::vector<std::string> Lines(std::string_view text) {
    // Starting with one empty line keeps the result from ever being empty and gives one line more
    // than there are breaks: "a\r\nb\n" becomes "a", "b" and "". The size() - 1 in Make relies on
    // this.
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' || text[at] == '\n') {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
                ++at;
            }
            lines.emplace_back();
        } else {
            lines.back().push_back(text[at]);
        }
    }
    return lines;
}

std::string_view Bytes(Break kind) {
    switch (kind) {
        case Break::CrLf:
            return "\r\n";
        case Break::Cr:
            return "\r";
        case Break::Lf:
            break;
    }
    return "\n";
}

// The pattern finding `lines` with any line break between them.
std::string LinesPattern(const std::vector<std::string>& lines, bool wholeWord) {
    // Each break between lines is a group of its own, so three lines give groups 1 and 2, the
    // numbers BreaksOf reads back.
    std::string pattern;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            pattern.append(kAnyBreak);
        }
        pattern.append(LiteralPattern(lines[i]));
    }
    return wholeWord ? WholeWordsOnly(pattern) : pattern;
}

}  // namespace

std::variant<std::unique_ptr<Matcher>, MatcherError> LiteralVariantMatcher::Make(
    std::string_view find, std::string_view replacement, const MatchOptions& options,
    const MatchBudget& budget, PatternSettings settings) {
    const bool anyBreaks = options.lineBreaks == MatchOptions::LineBreaks::Any;
    // With neither case nor words to judge, the pattern works on bytes, and the UTF-8 checks on
    // both texts below are skipped as well.
    settings.utf = settings.utf && (options.ignoreCase || options.wholeWord);
    settings.anyLineBreak = false;
    if (settings.utf) {
        if (const std::optional<std::size_t> at = FirstNonUtf8(find)) {
            CString message = "Текст для поиска не в UTF-8 (позиция ";
            message.append(std::to_string(CharacterNumber(find, *at, true)))
                .append("): без учёта регистра и целыми словами ищется только текст в UTF-8.");
            return MatcherError{std::move(message), *at, false};
        }
    }
    // Unless any break may match any other, the text stays one piece: it has no groups, and a
    // break in it matches only its own bytes.
    const std::vector<std::string> findLines =
        anyBreaks ? Lines(find) : std::vector<std::string>{std::string(find)};
    settings.caseless = options.ignoreCase;
    auto compiled = CompiledPattern::Compile(LinesPattern(findLines, options.wholeWord), settings);
    // Only its size can keep a text's pattern from compiling (PCRE2's own limit).
    constexpr std::string_view kTooLarge =
        " слишком велик для поиска без учёта регистра, целыми словами или с любыми переводами "
        "строк: ";
    if (const PatternFault* fault = std::get_if<PatternFault>(&compiled)) {
        return MatcherError{"Текст для поиска" + std::string(kTooLarge) + fault->reason, 0, false};
    }
    PatternSearch findSearch(std::get<std::shared_ptr<const CompiledPattern>>(std::move(compiled)),
                             budget);

    // The replacement is looked for byte for byte; one that is no UTF-8 where the text must be
    // cannot stand in such a page as a match, and is never met.
    std::vector<std::string> lines =
        anyBreaks ? Lines(replacement) : std::vector<std::string>{std::string(replacement)};
    std::optional<PatternSearch> metSearch;
    if (!replacement.empty() && !(settings.utf && FirstNonUtf8(replacement))) {
        // ignoreCase must not reach this pattern: a caseless one would meet the very occurrences
        // that differ from the replacement in case alone, and they would never be replaced.
        settings.caseless = false;
        auto met = CompiledPattern::Compile(LinesPattern(lines, options.wholeWord), settings);
        if (const PatternFault* fault = std::get_if<PatternFault>(&met)) {
            return MatcherError{"Текст замены" + std::string(kTooLarge) + fault->reason, 0, true};
        }
        metSearch.emplace(std::get<std::shared_ptr<const CompiledPattern>>(std::move(met)), budget);
    }
    const auto findBreaks = static_cast<std::uint32_t>(findLines.size() - 1);
    const auto metBreaks = static_cast<std::uint32_t>(lines.size() - 1);
    return std::make_unique<LiteralVariantMatcher>(
        std::move(findSearch), findBreaks, std::move(metSearch), metBreaks, std::move(lines));
}

LiteralVariantMatcher::LiteralVariantMatcher(PatternSearch find, std::uint32_t findBreaks,
                                             std::optional<PatternSearch> met,
                                             std::uint32_t metBreaks,
                                             std::vector<std::string> lines)
    : m_find(std::move(find)),
      m_findBreaks(findBreaks),
      m_met(std::move(met)),
      m_metBreaks(metBreaks),
      m_replacementLines(std::move(lines)) {}

std::unique_ptr<Matcher> LiteralVariantMatcher::Clone() const {
    // The copy brings along the place reached in the current page; StartText drops it, so that the
    // clone can begin a page of its own.
    auto clone = std::make_unique<LiteralVariantMatcher>(*this);
    clone->StartText();
    return clone;
}

void LiteralVariantMatcher::StartText() {
    m_find.StartText();
    if (m_met) {
        m_met->StartText();
    }
    m_written = Break::Lf;
    m_pageBreak.reset();
    m_pageReadTo = 0;
    // Without this, a page opening with a window of the same base, size and end flag could be
    // answered with the hit of the page before.
    m_searched.reset();
}

// Both searches read the same window, so the pattern that looks further back decides.
std::size_t LiteralVariantMatcher::LooksBack() const {
    const std::size_t find = m_find.Pattern().LooksBack();
    return m_met ? std::max(find, m_met->Pattern().LooksBack()) : find;
}

std::optional<Break> LiteralVariantMatcher::BreaksOf(const PatternSearch& search,
                                                     const TextWindow& window, std::uint32_t breaks,
                                                     bool& mixed) {
    std::optional<Break> kind;
    mixed = false;
    // Each group is compared with the one before, and `mixed` stays set once raised: CR LF, LF, LF
    // gives `mixed` with LF returned, so the kind means something only when `mixed` is false. With
    // no groups the loop does not run and nothing is mixed.
    for (std::uint32_t group = 1; group <= breaks; ++group) {
        const std::string_view bytes = search.Group(window, group).value_or("\n");
        const Break each = bytes == "\r\n" ? Break::CrLf : bytes == "\r" ? Break::Cr : Break::Lf;
        mixed = mixed || (kind && *kind != each);
        kind = each;
    }
    return kind;
}

PatternSearch::Hit LiteralVariantMatcher::NextMet(const TextWindow& window, std::size_t from,
                                                  std::size_t lastStart) {
    // With no replacement to look for, None lets Next go by the occurrence alone.
    if (!m_met) {
        return {Kind::None, window.bytes.size()};
    }
    PatternSearch::Limits limits;
    limits.lastStart = lastStart;
    for (;;) {
        const PatternSearch::Hit hit = m_met->Find(window, from, limits);
        if (hit.kind != Kind::Match) {
            return hit;
        }
        bool mixed = false;
        BreaksOf(*m_met, window, m_metBreaks, mixed);
        if (!mixed) {
            return hit;
        }
        // Line breaks of several kinds are no replacement this matcher wrote: search on.
        from = hit.start + 1;
        // In UTF mode the search has to resume at the start of a character: after a match
        // beginning with the bytes C3 A9, start + 1 is at A9, a continuation byte, and is moved
        // past it.
        while (m_met->Pattern().Utf() && from < window.bytes.size() &&
               (static_cast<unsigned char>(window.bytes[from]) & 0xC0) == 0x80) {
            ++from;
        }
    }
}

void LiteralVariantMatcher::ReadPageBreaks(const TextWindow& window, std::size_t upTo) {
    // The page's break is needed only when the occurrence has none to copy and the replacement has
    // one to write. Once known it is kept, since the first one counts.
    if (m_findBreaks > 0 || m_replacementLines.size() == 1 || m_pageBreak) {
        return;
    }
    // m_pageReadTo counts from the start of the text, not of the window: read up to 130 with a
    // base of 100, the page is taken up again at 30.
    std::size_t at = m_pageReadTo > window.base ? m_pageReadTo - window.base : 0;
    for (; at < upTo; ++at) {
        const char byte = window.bytes[at];
        if (byte == '\n') {
            m_pageBreak = Break::Lf;
            return;
        }
        if (byte == '\r') {
            if (at + 1 < window.bytes.size()) {
                m_pageBreak = window.bytes[at + 1] == '\n' ? Break::CrLf : Break::Cr;
                return;
            }
            if (window.endsText) {
                m_pageBreak = Break::Cr;
                return;
            }
            // Whether an LF follows is the next window's to tell; the CR is kept for it.
            break;
        }
    }
    // After a CR that could not be told yet, `at` still stands on it, so the next call reads it
    // again.
    m_pageReadTo = window.base + at;
}

Matcher::Step LiteralVariantMatcher::Next(const TextWindow& window, std::size_t from) {
    // The last hit still answers when the window is the same and `from` lies between the start of
    // that search and its hit. A search from 0 that hit at 50 serves again from 20, after a
    // replacement met at 10 to 20; from 51 it has to be run anew.
    const bool known = m_searched && m_searched->base == window.base &&
                       m_searched->size == window.bytes.size() &&
                       m_searched->endsText == window.endsText && m_searched->from <= from &&
                       from <= m_searched->hit.start;
    if (!known) {
        m_searched = Searched{window.base, window.bytes.size(), window.endsText, from,
                              m_find.Find(window, from, {})};
    }
    const PatternSearch::Hit found = m_searched->hit;
    // A refused occurrence search is final for this step, even where a replacement could have been
    // met earlier.
    if (found.kind == Kind::Refused) {
        return {Event::LeftAsIs, 0, 0, found.refusal};
    }
    // A replacement met counts up to where the occurrence starts, or may start.
    const bool none = found.kind == Kind::None && window.endsText;
    // With an occurrence at 40, a replacement starting at 40 is still met and one at 41 is not.
    // When the text ends without an occurrence, there is no such limit.
    const PatternSearch::Hit met =
        NextMet(window, from, none ? std::string_view::npos : found.start);
    // The next window may no longer hold what lies before `at`, so its line breaks are read first.
    auto needMore = [&](std::size_t at) {
        ReadPageBreaks(window, at);
        return Step{Event::NeedMore, at};
    };
    switch (met.kind) {
        case Kind::Match:
            // The pass goes on after the place met: its own line breaks are read now, before
            // the window may move past them.
            ReadPageBreaks(window, met.end);
            return {Event::MetReplacement, met.start, met.end - met.start};
        // A replacement cut by the window's end may yet prove whole and would come first, so even
        // an occurrence already found has to wait.
        case Kind::Partial:
            return needMore(met.start);
        case Kind::Refused:
            return {Event::LeftAsIs, 0, 0, met.refusal};
        case Kind::None:
            break;
    }
    if (found.kind == Kind::Partial || (found.kind == Kind::None && !window.endsText)) {
        return needMore(found.start);
    }
    if (found.kind == Kind::None) {
        return {Event::NotFound};
    }
    bool mixed = false;
    // m_find has not searched since m_searched was filled, so its groups are those of `found` even
    // when the hit was reused.
    if (const std::optional<Break> kind = BreaksOf(m_find, window, m_findBreaks, mixed)) {
        if (mixed) {
            return {Event::LeftAsIs, 0, 0, MatchRefusal::MixedLineBreaks};
        }
        m_written = *kind;
    } else {
        // If no break has been seen yet, LF serves for this occurrence only: m_pageBreak stays
        // empty, and a later occurrence can still take a break that lies between the two.
        ReadPageBreaks(window, found.start);
        m_written = m_pageBreak.value_or(Break::Lf);
    }
    return {Event::Found, found.start, found.end - found.start};
}

// The lines "a" and "b" after a CR LF occurrence give "a\r\nb"; a single line goes out unchanged.
void LiteralVariantMatcher::AppendReplacement(const TextWindow& /*window*/, std::string& out) {
    for (std::size_t i = 0; i < m_replacementLines.size(); ++i) {
        if (i > 0) {
            out.append(Bytes(m_written));
        }
        out.append(m_replacementLines[i]);
    }
}
