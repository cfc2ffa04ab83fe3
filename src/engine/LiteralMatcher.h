#pragma once

#include "Matcher.h"
#include "ReplacementSearch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The text to find byte for byte, with the "already replaced" rule of ReplacementSearch: the
// program's own way of finding, and the fastest.
//
// In a window that stops short of the text's end, an occurrence at p is taken once the window
// holds the 2n - 1 bytes from p (the walks up to p test places up to p + n - 1, n bytes each);
// otherwise the window is to move on keeping its last 2n - 2 bytes, where a walk that could
// still meet something may start.
class LiteralMatcher : public Matcher {
  public:
    // Both texts must be non-empty.
    LiteralMatcher(std::string_view find, std::string_view replacement);

    std::unique_ptr<Matcher> Clone() const override;
    void StartText() override;
    Step Next(const TextWindow& window, std::size_t from) override;
    void AppendReplacement(const TextWindow& window, std::string& out) override;

  private:
    ReplacementSearch m_search;
    std::string m_replacement;
    // The window the search last saw: what it remembers is a place in it.
    std::uint64_t m_windowBase = 0;
    std::size_t m_windowSize = 0;
};
