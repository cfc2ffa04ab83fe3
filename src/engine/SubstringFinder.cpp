#include "SubstringFinder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTREL_FINDER_AVX2 1
#endif

namespace {

// How common a byte is in the pages and texts the program works on, higher being more common:
// a rough order, enough to pick bytes of the needle that seldom stand in the text.
constexpr std::array<unsigned char, 256> MakeByteRank() {
    std::array<unsigned char, 256> rank{};
    for (int b = 0x80; b < 0x100; ++b) {
        rank[b] = 40;  // lead bytes of characters outside Latin and Cyrillic
    }
    // The bytes that continue a character. After 0xD0 or 0xD1, in Russian text, 0x90-0xAF make
    // the capitals, as seldom met as Latin ones; the rest make the small letters, as common as
    // Latin ones, and those of the commonest letters more so.
    for (int b = 0x80; b < 0xC0; ++b) {
        rank[b] = b >= 0x90 && b < 0xB0 ? 60 : 120;
    }
    for (const int b : {0xBE, 0xB5, 0xB0, 0xB8, 0xBD, 0x82, 0x81, 0x80, 0xB2, 0xBB}) {
        rank[b] = 170;  // о е а и н т с р в л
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
    rank['\t'] = rank['\r'] = 100;
    rank['.'] = rank[','] = rank['-'] = 90;
    rank[':'] = rank[';'] = 70;  // once or so a sentence, where '.' and ',' stand more often
    return rank;
}

constexpr std::array<unsigned char, 256> kByteRank = MakeByteRank();

unsigned char Rank(char byte) {
    return kByteRank[static_cast<unsigned char>(byte)];
}

// Comparison work allowed beyond the ground covered before the scan takes over; the chunk size
// bounds how far one comparison can overrun the budget.
constexpr std::size_t kChunk = 64;

// One call's search by candidates: places where the needle's two chosen bytes stand where they
// would if the needle started there, each then compared with the whole needle.
struct Hunt {
    const char* text;
    std::size_t lastStart;  // the last place the needle can start at
    std::size_t from;
    std::string_view needle;
    std::size_t rareOffset;
    std::size_t pairOffset;
    std::size_t wasted = 0;  // comparison work spent on candidates that failed
};

enum class Verdict { Match, Miss, OverBudget };

// Compares the needle with the text at `candidate`: first the second chosen byte, which a
// memchr jump has not looked at, then all of it a chunk at a time, so that a long needle that
// differs early costs little. Counts the work of a miss against the budget.
Verdict Check(Hunt& hunt, std::size_t candidate) {
    const char* const at = hunt.text + candidate;
    const std::size_t n = hunt.needle.size();
    std::size_t same = 0;
    if (at[hunt.pairOffset] == hunt.needle[hunt.pairOffset]) {
        while (same < n) {
            const std::size_t piece = std::min(kChunk, n - same);
            if (std::memcmp(at + same, hunt.needle.data() + same, piece) != 0) {
                break;
            }
            same += piece;
        }
        if (same == n) {
            return Verdict::Match;
        }
    }
    hunt.wasted += same + kChunk;
    return hunt.wasted > 4 * (candidate + 1 - hunt.from) + 4 * kChunk ? Verdict::OverBudget
                                                                      : Verdict::Miss;
}

#if defined(__SSE2__)
// Where a scan of candidates stopped: at the match, at the candidate that used up the budget,
// or (a miss) at the first place it did not look at.
struct Stop {
    Verdict verdict;
    std::size_t at;
};

// The places a vector scan marks as candidates: bit k of the mask stands for the place
// start + k; `after` is the first place it has not looked at. No mask means no candidate
// up to there, and fewer places left than a block holds.
struct Marked {
    std::size_t start;
    std::uint64_t mask;
    std::size_t after;
};

// Checks the candidates one vector scan after another marks, the scans keeping to their tight
// loop while they find none.
Stop CheckMarked(Hunt& hunt, std::size_t start, Marked (*scan)(const Hunt&, std::size_t)) {
    for (;;) {
        const Marked marked = scan(hunt, start);
        for (std::uint64_t mask = marked.mask; mask != 0; mask &= mask - 1) {
            const std::size_t candidate =
                marked.start + static_cast<std::size_t>(std::countr_zero(mask));
            const Verdict verdict = Check(hunt, candidate);
            if (verdict != Verdict::Miss) {
                return {verdict, candidate};
            }
        }
        if (marked.mask == 0) {
            return {Verdict::Miss, marked.after};
        }
        start = marked.after;
    }
}

// The candidates among 16 places at a time, both chosen bytes compared for all of them at
// once, two blocks a round. Every place of a block is one the needle can start at, so that the
// loads, which reach at most to the last byte of a needle starting there, stay within the text.
Marked ScanBlocks16(const Hunt& hunt, std::size_t start) {
    const __m128i rare = _mm_set1_epi8(hunt.needle[hunt.rareOffset]);
    const __m128i pair = _mm_set1_epi8(hunt.needle[hunt.pairOffset]);
    const char* const rareAt = hunt.text + hunt.rareOffset;
    const char* const pairAt = hunt.text + hunt.pairOffset;
    const std::size_t end = hunt.lastStart + 1;
    const auto marks = [&](std::size_t at) {
        return _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rareAt + at)), rare),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairAt + at)), pair));
    };
    for (; start + 32 <= end; start += 32) {
        const __m128i low = marks(start);
        const __m128i high = marks(start + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                              static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
            return {start, mask, start + 32};
        }
    }
    if (start + 16 <= end) {
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(marks(start)));
        return {start, mask, start + 16};
    }
    return {start, 0, start};
}

#if defined(VANTREL_FINDER_AVX2)
// The same 32 places at a time, for processors that have AVX2. (No lambda here: it would not
// take on the function's target.)
__attribute__((target("avx2"))) Marked ScanBlocks32(const Hunt& hunt, std::size_t start) {
    const __m256i rare = _mm256_set1_epi8(hunt.needle[hunt.rareOffset]);
    const __m256i pair = _mm256_set1_epi8(hunt.needle[hunt.pairOffset]);
    const char* const rareAt = hunt.text + hunt.rareOffset;
    const char* const pairAt = hunt.text + hunt.pairOffset;
    const std::size_t end = hunt.lastStart + 1;
    for (; start + 64 <= end; start += 64) {
        const __m256i low = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rareAt + start)),
                              rare),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairAt + start)),
                              pair));
        const __m256i high = _mm256_and_si256(
            _mm256_cmpeq_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rareAt + start + 32)), rare),
            _mm256_cmpeq_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairAt + start + 32)), pair));
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) {
            const auto mask =
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
                    << 32;
            return {start, mask, start + 64};
        }
    }
    if (start + 32 <= end) {
        const __m256i marks = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rareAt + start)),
                              rare),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairAt + start)),
                              pair));
        return {start, static_cast<std::uint32_t>(_mm256_movemask_epi8(marks)), start + 32};
    }
    return {start, 0, start};
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// Looks for candidates with the widest vectors the processor has, then narrower ones, up to
// the last places, fewer than 16, that no block holds.
Stop ScanByVectors(Hunt& hunt, std::size_t start) {
    Stop stop{Verdict::Miss, start};
#if defined(VANTREL_FINDER_AVX2)
    if (HasAvx2()) {
        stop = CheckMarked(hunt, stop.at, ScanBlocks32);
    }
#endif
    return stop.verdict == Verdict::Miss ? CheckMarked(hunt, stop.at, ScanBlocks16) : stop;
}

// While memchr stops less often than once in this many bytes on the average, jumping to the
// rarest byte costs less than the vector scan of both bytes, which then takes over; the first
// few stops are forgiven, so that one early stray of that byte does not decide.
constexpr std::size_t kLongJump = 256;
constexpr std::size_t kForgivenStops = 4;
#endif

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
        if (Rank(m_needle[k]) <= Rank(m_needle[m_rareOffset])) {
            m_rareOffset = k;
        }
    }
    // The second byte: best one of another value than the first, since the two then seldom
    // both stand where a run of one byte does; then the rarest; then the farthest from the
    // first, since neighbouring bytes, such as the two of one letter, go together.
    const char rare = m_needle.empty() ? '\0' : m_needle[m_rareOffset];
    std::tuple<bool, unsigned char, std::size_t> best{true, 255, m_needle.size()};
    for (std::size_t k = 0; k < m_needle.size(); ++k) {
        const std::size_t apart = k > m_rareOffset ? k - m_rareOffset : m_rareOffset - k;
        const std::tuple<bool, unsigned char, std::size_t> key{
            m_needle[k] == rare, Rank(m_needle[k]), m_needle.size() - apart};
        if (k != m_rareOffset && key < best) {
            best = key;
            m_pairOffset = k;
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
    Hunt hunt{text.data(), text.size() - n, from, m_needle, m_rareOffset, m_pairOffset};
    const char rare = m_needle[m_rareOffset];
#if defined(__SSE2__)
    bool vectorsLeft = n >= 2;  // memchr is the faster for a one-byte needle
    std::size_t stops = 0;
#endif
    std::size_t start = from;
    while (start <= hunt.lastStart) {
#if defined(__SSE2__)
        if (vectorsLeft && stops * kLongJump > start - from + kForgivenStops * kLongJump) {
            vectorsLeft = false;
            const Stop stop = ScanByVectors(hunt, start);
            if (stop.verdict == Verdict::Match) {
                return stop.at;
            }
            if (stop.verdict == Verdict::OverBudget) {
                return FindByScan(text, stop.at + 1);
            }
            start = stop.at;
            continue;
        }
        ++stops;
#endif
        const void* hit =
            std::memchr(hunt.text + start + m_rareOffset, rare, hunt.lastStart - start + 1);
        if (hit == nullptr) {
            return npos;
        }
        const std::size_t candidate =
            static_cast<std::size_t>(static_cast<const char*>(hit) - hunt.text) - m_rareOffset;
        const Verdict verdict = Check(hunt, candidate);
        if (verdict == Verdict::Match) {
            return candidate;
        }
        start = candidate + 1;
        if (verdict == Verdict::OverBudget) {
            return FindByScan(text, start);
        }
    }
    return npos;
}
