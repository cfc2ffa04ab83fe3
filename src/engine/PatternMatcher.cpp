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

// The place one character after `from`, as PCRE2 steps on after an empty match: a byte, the
// bytes that continue it in UTF-8, and a CR LF as one where the pattern takes it as one line
// break; none when the window may not hold the whole step yet.
std::optional<std::size_t> PatternMatcher::StepOn(const TextWindow& window,
                                                  std::size_t from) const {
    const std::string_view bytes = window.bytes;
    std::size_t next = from + 1;
    if (m_search.Pattern().Utf()) {
        while (next < bytes.size() && (static_cast<unsigned char>(bytes[next]) & 0xC0) == 0x80) {
            ++next;
        }
    }
    const bool cr = bytes[from] == '\r' && m_search.Pattern().StepsOverCrLf();
    if (cr && next < bytes.size() && bytes[next] == '\n') {
        ++next;
    } else if (next >= bytes.size() && !window.endsText) {
        return std::nullopt;
    }
    return next;
}

Matcher::Step PatternMatcher::Next(const TextWindow& window, std::size_t from) {
    using Kind = PatternSearch::Hit::Kind;
    if (m_emptyAt == window.base + from) {
        // After an empty match, a match that is not empty may start at the same place; failing
        // that, the search goes on one character later, as PCRE2's own substitution goes on.
        PatternSearch::Limits retry;
        retry.notEmptyAtFrom = true;
        retry.anchored = true;
        const PatternSearch::Hit again = m_search.Find(window, from, retry);
        switch (again.kind) {
            case Kind::Match:
                m_emptyAt.reset();
                return {Event::Found, again.start, again.end - again.start};
            case Kind::Partial:
                return {Event::NeedMore, from};
            case Kind::Refused:
                return {Event::LeftAsIs, 0, 0, again.refusal};
            case Kind::None:
                break;
        }
        if (from >= window.bytes.size()) {
            return window.endsText ? Step{Event::NotFound} : Step{Event::NeedMore, from};
        }
        const std::optional<std::size_t> next = StepOn(window, from);
        if (!next) {
            return {Event::NeedMore, from};
        }
        m_emptyAt.reset();
        from = *next;
    }
    PatternSearch::Limits limits;
    const std::uint64_t at = window.base + from;
    // PCRE2's scan over UTF-8 starts no match, not even an empty one, at a byte that continues a
    // character (or stands where one would): a search that goes on at such a place after its
    // window moved on must not either.
    const bool scannedTo = m_resumeAt == at;
    const bool passedOver = scannedTo && m_search.Pattern().Utf() && from < window.bytes.size() &&
                            (static_cast<unsigned char>(window.bytes[from]) & 0xC0) == 0x80;
    limits.notEmptyAtFrom = passedOver;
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
            // A place the search was asked to start at stays one: only a place the scan came to
            // is one it would have passed over.
            if (hit.start > from || scannedTo) {
                m_resumeAt = window.base + hit.start;
            }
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
