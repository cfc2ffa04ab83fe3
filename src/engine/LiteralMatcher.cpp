/*
 * Finds a text byte for byte and appends a fixed replacement, leaving the search to
 * ReplacementSearch and deciding only whether the window holds enough bytes to settle its answer.
 */
#include "LiteralMatcher.h"

#include <algorithm>

LiteralMatcher::LiteralMatcher(std::string_view find, std::string_view replacement)
    : m_search(find, replacement), m_replacement(replacement) {}

std::unique_ptr<Matcher> LiteralMatcher::Clone() const {
    auto clone = std::make_unique<LiteralMatcher>(*this);
    clone->StartText();
    return clone;
}

// A new text can open with a window of the same base and size as the last one, which Next would
// not notice, so the search is reset here.
void LiteralMatcher::StartText() {
    m_search.Reset();
    m_windowBase = 0;
    m_windowSize = 0;
}

Matcher::Step LiteralMatcher::Next(const TextWindow& window, std::size_t from) {
    using Event = ReplacementSearch::Event;
    if (window.base != m_windowBase || window.bytes.size() != m_windowSize) {
        m_search.Reset();
        m_windowBase = window.base;
        m_windowSize = window.bytes.size();
    }
    const std::size_t n = m_search.FindLength();
    const std::size_t end = window.bytes.size();
    const ReplacementSearch::Result step = m_search.Next(window.bytes, from, window.endsText);
    if (step.event == Event::MetReplacement) {
        return {Matcher::Event::MetReplacement, step.position, m_search.ReplacementLength()};
    }
    // With n = 3 and end = 10, kept is 4: an occurrence at 5 has its bytes 5 to 9 and is taken,
    // one at 6 asks for more.
    const std::size_t kept = 2 * n - 2;
    const Step needMore{Matcher::Event::NeedMore, std::max(from, end >= kept ? end - kept : 0)};
    if (step.event == Event::Found) {
        if (window.endsText || step.position + 2 * n - 1 <= end) {
            return {Matcher::Event::Found, step.position, n};
        }
        return needMore;
    }
    return window.endsText ? Step{Matcher::Event::NotFound} : needMore;
}

void LiteralMatcher::AppendReplacement(const TextWindow& /*window*/, std::string& out) {
    out.append(m_replacement);
}
