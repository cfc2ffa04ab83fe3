#include "PatternMatcher.h"

std::variant<std::unique_ptr<Matcher>, MatcherError> PatternMatcher::Make(
    std::string_view pattern, std::string_view replacement, const MatchOptions& options,
    const MatchBudget& budget, PatternSettings settings) {
    settings.caseless = options.ignoreCase;
    settings.anyLineBreak = options.lineBreaks == MatchOptions::LineBreaks::Any;
    // The pattern as typed is compiled first, so that a fault is told at its place in it.
    auto compiled = CompiledPattern::Compile(pattern, settings);
    if (options.wholeWord &&
        std::holds_alternative<std::shared_ptr<const CompiledPattern>>(compiled)) {
        compiled = CompiledPattern::Compile(WholeWordsOnly(pattern), settings);
    }
    if (const PatternFault* fault = std::get_if<PatternFault>(&compiled)) {
        const std::size_t offset = std::min(fault->offset, pattern.size());
        CString message = "Шаблон не читается (позиция ";
        message.append(std::to_string(CharacterNumber(pattern, offset, settings.utf)))
            .append("): ")
            .append(fault->reason);
        return MatcherError{std::move(message), offset, false};
    }
    auto code = std::get<std::shared_ptr<const CompiledPattern>>(std::move(compiled));
    auto parsed = ReplacementTemplate::Parse(replacement, *code);
    if (MatcherError* error = std::get_if<MatcherError>(&parsed)) {
        return std::move(*error);
    }
    return std::make_unique<PatternMatcher>(PatternSearch(std::move(code), budget),
                                            std::get<ReplacementTemplate>(std::move(parsed)),
                                            budget.pageTime);
}

PatternMatcher::PatternMatcher(PatternSearch search, ReplacementTemplate replacement,
                               std::chrono::milliseconds pageTime)
    : m_search(std::move(search)), m_template(std::move(replacement)), m_pageTime(pageTime) {
    StartText();
}

std::unique_ptr<Matcher> PatternMatcher::Clone() const {
    auto clone = std::make_unique<PatternMatcher>(*this);
    clone->StartText();
    return clone;
}

void PatternMatcher::StartText() {
    m_search.StartText(m_pageTime);
    m_emptyAt.reset();
    m_resumeAt.reset();
}

void PatternMatcher::StartTextAgain() {
    // The page was judged within its time already, and steps and memory count alike each time:
    // it is matched the same way again to its end, with no clock to stop it half way.
    m_search.StartText();
    m_emptyAt.reset();
    m_resumeAt.reset();
}

Matcher::Step PatternMatcher::Next(const TextWindow& window, std::size_t from) {
    using Kind = PatternSearch::Hit::Kind;
    PatternSearch::Limits limits;
    const std::uint64_t at = window.base + from;
    // PCRE2's scan over UTF-8 starts no match, not even an empty one, at a byte that continues a
    // character (or stands where one would): a search that goes on at such a place after its
    // window moved on must not either.
    const bool passedOver = m_resumeAt == at && m_search.Pattern().Utf() &&
                            from < window.bytes.size() &&
                            (static_cast<unsigned char>(window.bytes[from]) & 0xC0) == 0x80;
    limits.notEmptyAtFrom = m_emptyAt == at || passedOver;
    m_resumeAt.reset();
    const PatternSearch::Hit hit = m_search.Find(window, from, limits);
    switch (hit.kind) {
        case Kind::Match:
            if (hit.end == hit.start) {
                m_emptyAt = window.base + hit.start;
            } else {
                m_emptyAt.reset();
            }
            return {Event::Found, hit.start, hit.end - hit.start};
        case Kind::Partial:
            m_resumeAt = window.base + hit.start;
            return {Event::NeedMore, hit.start};
        case Kind::None:
            if (window.endsText) {
                return {Event::NotFound};
            }
            m_resumeAt = window.base + hit.start;
            return {Event::NeedMore, hit.start};
        case Kind::Refused:
            break;
    }
    return {Event::LeftAsIs, 0, 0, hit.refusal};
}

void PatternMatcher::AppendReplacement(const TextWindow& window, std::string& out) {
    m_template.AppendTo(out, [&](std::uint32_t group) { return m_search.Group(window, group); });
}
