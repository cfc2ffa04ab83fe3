#pragma once

#include "MakeMatcher.h"
#include "MatchBudget.h"
#include "MatchOptions.h"
#include "Matcher.h"
#include "PcrePattern.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The text to find as a literal, but matched as the options say: case by Unicode (or by the
// code page's letters), whole words only, and under LineBreaks::Any each line break of the text
// (LF, CR LF or CR) matching any one line break of the page. The replacement is literal; under
// LineBreaks::Any its line breaks are written as the occurrence's are, and an occurrence whose
// breaks are of several kinds leaves the page as it is (MixedLineBreaks). When the text to find
// has no line break but the replacement has, they are written as the first line break of the
// page before the occurrence, LF on a page with none before it.
//
// "Already replaced" as the plain literal has it: a place reading exactly as the replacement
// (byte for byte, whatever the case option; a whole word under wholeWord; under LineBreaks::Any
// with line breaks of one kind) that starts at or before the next occurrence is met, and ends a
// first-found pass; an all-found pass goes on after it. So with ignoreCase, "Наша Студия" to
// "наша студия" meets "наша студия" and replaces "НАША СТУДИЯ".
//
// The text is searched as an escaped PCRE2 pattern; it reads as bytes (no UTF-8 needed) unless
// case or words are to be judged in a UTF-8 page.
class LiteralVariantMatcher : public Matcher {
  public:
    // Both texts must be non-empty. With ignoreCase or wholeWord on UTF-8 pages the text to find
    // must be UTF-8.
    static std::variant<std::unique_ptr<Matcher>, MatcherError> Make(std::string_view find,
                                                                     std::string_view replacement,
                                                                     const MatchOptions& options,
                                                                     const MatchBudget& budget,
                                                                     PatternSettings settings);

    std::unique_ptr<Matcher> Clone() const override;
    void StartText() override;
    Step Next(const TextWindow& window, std::size_t from) override;
    void AppendReplacement(const TextWindow& window, std::string& out) override;
    std::size_t LooksBack() const override;
    bool FixedReplacement() const override { return m_replacementLines.size() == 1; }

    enum class Break : std::uint8_t { Lf, CrLf, Cr };

    // `find`: the text, its line breaks groups 1 to `findBreaks`; `met`: the places reading as
    // the replacement, with `metBreaks` groups alike; `lines`: the replacement, cut at its line
    // breaks when they are written as the page's.
    LiteralVariantMatcher(PatternSearch find, std::uint32_t findBreaks,
                          std::optional<PatternSearch> met, std::uint32_t metBreaks,
                          std::vector<std::string> lines);

  private:
    // The kind of line break groups 1 to `breaks` of `search`'s last match all are, none when
    // there are none; `mixed` when they are not all alike.
    static std::optional<Break> BreaksOf(const PatternSearch& search, const TextWindow& window,
                                         std::uint32_t breaks, bool& mixed);
    // The first place from `from` to `lastStart` reading as the replacement.
    PatternSearch::Hit NextMet(const TextWindow& window, std::size_t from, std::size_t lastStart);
    // Reads the page up to `upTo` for its first line break, while the replacement needs it.
    void ReadPageBreaks(const TextWindow& window, std::size_t upTo);

    PatternSearch m_find;
    std::uint32_t m_findBreaks;
    std::optional<PatternSearch> m_met;
    std::uint32_t m_metBreaks;
    std::vector<std::string> m_replacementLines;
    // The kind the last occurrence's line breaks are written in.
    Break m_written = Break::Lf;
    // The page's first line break, and how far the page has been read for it.
    std::optional<Break> m_pageBreak;
    std::uint64_t m_pageReadTo = 0;
};
