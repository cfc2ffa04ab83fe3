#include "SubstringFinder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// How common a byte is in the pages and texts the program works on, higher being more common:
// a rough order, enough to send memchr after a byte that seldom stands in the text.
constexpr std::array<unsigned char, 256> MakeByteRank() {
    std::array<unsigned char, 256> rank{};
    for (int b = 0x80; b < 0x100; ++b) {
        rank[b] = 40;  // bytes of multi-byte characters: common in Russian pages
    }
    rank[0xD0] = rank[0xD1] = 200;
    for (int b = 'A'; b <= 'Z'; ++b) {
        rank[b] = 60;
    }
    for (int b = '0'; b <= '9'; ++b) {
        rank[b] = 70;
    }
    for (int b = 'a'; b <= 'z'; ++b) {
        rank[b] = 120;
    }
    for (const char c : std::string_view("etaoinsrhl")) {
        rank[static_cast<unsigned char>(c)] = 180;
    }
    for (const char c : std::string_view("<>/=\"")) {
        rank[static_cast<unsigned char>(c)] = 150;
    }
    rank[' '] = 255;
    rank['\n'] = 130;
    rank['\t'] = 100;
    rank['.'] = rank[','] = rank['-'] = rank[':'] = rank[';'] = 90;
    return rank;
}

constexpr std::array<unsigned char, 256> kByteRank = MakeByteRank();

}  // namespace

SubstringFinder::SubstringFinder(std::string_view needle)
    : m_needle(needle), m_border(needle.size() + 1, 0) {
    for (std::size_t k = 2; k <= m_needle.size(); ++k) {
        std::size_t b = m_border[k - 1];
        while (b > 0 && m_needle[b] != m_needle[k - 1]) {
            b = m_border[b];
        }
        m_border[k] = m_needle[b] == m_needle[k - 1] ? b + 1 : 0;
    }
    for (std::size_t k = 1; k < m_needle.size(); ++k) {
        if (kByteRank[static_cast<unsigned char>(m_needle[k])] <=
            kByteRank[static_cast<unsigned char>(m_needle[m_rareOffset])]) {
            m_rareOffset = k;
        }
    }
}

std::size_t SubstringFinder::Step(std::size_t matched, unsigned char byte) const {
    if (matched == m_needle.size()) {
        matched = m_border[matched];
    }
    while (matched > 0 && static_cast<unsigned char>(m_needle[matched]) != byte) {
        matched = m_border[matched];
    }
    return static_cast<unsigned char>(m_needle[matched]) == byte ? matched + 1 : 0;
}

std::size_t SubstringFinder::FindByScan(std::string_view text, std::size_t from) const {
    std::size_t matched = 0;
    for (std::size_t p = from; p < text.size(); ++p) {
        matched = Step(matched, static_cast<unsigned char>(text[p]));
        if (matched == m_needle.size()) {
            return p + 1 - m_needle.size();
        }
    }
    return npos;
}

std::size_t SubstringFinder::Find(std::string_view text, std::size_t from) const {
    const std::size_t n = m_needle.size();
    if (n == 0 || from > text.size() || text.size() - from < n) {
        return n == 0 && from <= text.size() ? from : npos;
    }
    const char* const base = text.data();
    const std::size_t lastStart = text.size() - n;
    const char rare = m_needle[m_rareOffset];
    // Comparison work allowed beyond the ground covered before the scan takes over; the chunk
    // size bounds how far one comparison can overrun the budget.
    constexpr std::size_t kChunk = 64;
    std::size_t wasted = 0;
    std::size_t start = from;
    while (start <= lastStart) {
        const void* hit = std::memchr(base + start + m_rareOffset, rare, lastStart - start + 1);
        if (hit == nullptr) {
            return npos;
        }
        const std::size_t candidate =
            static_cast<std::size_t>(static_cast<const char*>(hit) - base) - m_rareOffset;
        std::size_t same = 0;
        while (same < n) {
            const std::size_t piece = std::min(kChunk, n - same);
            if (std::memcmp(base + candidate + same, m_needle.data() + same, piece) != 0) {
                break;
            }
            same += piece;
        }
        if (same == n) {
            return candidate;
        }
        wasted += same + kChunk;
        start = candidate + 1;
        if (wasted > 4 * (start - from) + 4 * kChunk) {
            return FindByScan(text, start);
        }
    }
    return npos;
}
