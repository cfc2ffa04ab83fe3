#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Finds the first occurrence of a fixed byte string, in time linear in the text searched.
//
// It jumps with memchr to the places where the needle's rarest byte stands and compares the
// needle there; while those jumps are long this runs at memory speed. Where that byte proves
// common in the text, as each byte of a Cyrillic letter is in a Russian page, it goes on (where
// the processor has SSE2, as every x86-64 has) by looking at 16 or 32 places at once for those
// where both that byte and a second one of the needle stand at the right distance, and compares
// the needle only there. When the text is full of false starts the comparisons are counted,
// and past a budget proportional to the ground covered the search goes on as a
// Knuth-Morris-Pratt scan, which never looks back. Either way the cost of one call is bounded
// by the bytes it passes plus the needle's length.
class SubstringFinder {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    explicit SubstringFinder(std::string_view needle);

    std::string_view Needle() const { return m_needle; }

    // The first position at or after `from` where the needle starts, or npos.
    std::size_t Find(std::string_view text, std::size_t from) const;

    // One step of the matching automaton: given the length of the longest prefix of the needle
    // that ends just before a byte, the length of the longest that ends with it. A full match
    // gives the needle's length; the next step starts from its longest proper border.
    std::size_t Step(std::size_t matched, unsigned char byte) const;

  private:
    std::size_t FindByScan(std::string_view text, std::size_t from) const;

    std::string m_needle;
    std::vector<std::size_t> m_border;  // m_border[k]: longest proper border of needle[0, k)
    std::size_t m_rareOffset = 0;       // where in the needle the rarest byte stands
    std::size_t m_pairOffset = 0;       // where the byte checked along with it stands
};
