#pragma once

#include "MakeMatcher.h"
#include "MatchBudget.h"
#include "MatchOptions.h"
#include "Matcher.h"
#include "PcrePattern.h"
#include "ReplacementTemplate.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// A regular expression (PCRE2) and its replacement template. Matches follow one another as
// Python's re.sub and PCRE2's own substitution take them: after an empty match at p, the next
// may not be empty at p (a match from p, or anything after it), so that every place is tried
// once. "Already replaced" is no notion of a pattern's: a pattern never meets its replacement.
//
// ignoreCase is PCRE2's caseless matching, wholeWord the pattern matched only where it neither
// starts nor ends inside a word (WholeWordsOnly). Line breaks are the pattern's own business
// (\R, \r?\n); LineBreaks::Any only has ^, $ and . take CR and CR LF as line breaks too.
//
// Each page has the budget's steps and memory per call into PCRE2, and its time for all the
// calls on it together (the time PCRE2 takes, not the time the page takes to read), looked at
// before every call: a page over it is left as it is (OverBudget), as is a page PCRE2 fails on
// otherwise (MatchFailed), whatever was found on it before.
class PatternMatcher : public Matcher {
  public:
    // `settings` say how the pages are read (UTF-8 or a code page's tables); `options` add case,
    // words and line breaks. A pattern that does not compile and a template naming a group the
    // pattern lacks are errors.
    static std::variant<std::unique_ptr<Matcher>, MatcherError> Make(std::string_view pattern,
                                                                     std::string_view replacement,
                                                                     const MatchOptions& options,
                                                                     const MatchBudget& budget,
                                                                     PatternSettings settings);

    std::unique_ptr<Matcher> Clone() const override;
    void StartText() override;
    void StartTextAgain() override;
    Step Next(const TextWindow& window, std::size_t from) override;
    void AppendReplacement(const TextWindow& window, std::string& out) override;
    std::size_t LooksBack() const override { return m_search.Pattern().LooksBack(); }
    bool FixedReplacement() const override { return !m_template.HasReferences(); }

    PatternMatcher(PatternSearch search, ReplacementTemplate replacement,
                   std::chrono::milliseconds pageTime);

  private:
    std::optional<std::size_t> StepOn(const TextWindow& window, std::size_t from) const;

    PatternSearch m_search;
    ReplacementTemplate m_template;
    std::chrono::milliseconds m_pageTime;
    // Where, in the text, the last match was empty, if it was.
    std::optional<std::uint64_t> m_emptyAt;
    // Where the search goes on once more bytes are read when its scan came there, rather than
    // being asked to start there (a match's end, a step after an empty match): PCRE2's own scan
    // may pass over such a place.
    std::optional<std::uint64_t> m_resumeAt;
};
