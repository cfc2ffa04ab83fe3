#include "PcrePattern.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeCompileContext {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

std::string ErrorText(int code) {
    std::array<PCRE2_UCHAR, 256> text{};
    const int length = pcre2_get_error_message(code, text.data(), text.size());
    if (length < 0) {
        return "error " + std::to_string(code);
    }
    return std::string(reinterpret_cast<const char*>(text.data()),
                       static_cast<std::size_t>(length));
}

template <class Pointer>
Pointer Made(Pointer made) {
    if (made == nullptr) {
        throw std::bad_alloc();
    }
    return made;
}

// Where the bytes of a window that goes on stop being whole characters: a character it cuts is
// the next window's, so that no match takes or skips half of it.
std::size_t WholeCharactersEnd(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// The start places one call into PCRE2 may try at first on a page are as many as keep a call
// short even when every try reads to the end of the window (x+\d over a page of x's): each
// call then ends soon enough for the page's time to be looked at again. Calls that turn out
// quick try twice as many places the next time.
constexpr std::size_t kBytesReadPerCall = std::size_t{128} << 20;
constexpr auto kQuickCall = std::chrono::milliseconds(1);
constexpr auto kSlowCall = std::chrono::milliseconds(10);

// The items that set a pattern's options, which only its very start may hold.
constexpr std::array<std::string_view, 16> kStartItems = {
    "(*UTF)",          "(*UCP)",
    "(*CR)",           "(*LF)",
    "(*CRLF)",         "(*ANYCRLF)",
    "(*ANY)",          "(*NUL)",
    "(*BSR_ANYCRLF)",  "(*BSR_UNICODE)",
    "(*NOTEMPTY)",     "(*NOTEMPTY_ATSTART)",
    "(*NO_JIT)",       "(*NO_AUTO_POSSESS)",
    "(*NO_START_OPT)", "(*NO_DOTSTAR_ANCHOR)",
};
constexpr std::array<std::string_view, 4> kStartLimits = {
    "(*LIMIT_MATCH=", "(*LIMIT_HEAP=", "(*LIMIT_DEPTH=", "(*LIMIT_RECURSION="};

std::size_t StartItemLength(std::string_view pattern) {
    auto limit = [&](std::string_view item) -> std::size_t {
        if (!pattern.starts_with(item)) {
            return 0;
        }
        std::size_t at = item.size();
        while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
            ++at;
        }
        return at > item.size() && at < pattern.size() && pattern[at] == ')' ? at + 1 : 0;
    };
    for (std::string_view item : kStartItems) {
        if (pattern.starts_with(item)) {
            return item.size();
        }
    }
    for (std::string_view item : kStartLimits) {
        if (const std::size_t length = limit(item)) {
            return length;
        }
    }
    return 0;
}

}  // namespace

std::variant<std::shared_ptr<const CompiledPattern>, PatternFault> CompiledPattern::Compile(
    std::string_view pattern, const PatternSettings& settings) {
    std::unique_ptr<pcre2_compile_context, FreeCompileContext> context(
        Made(pcre2_compile_context_create(nullptr)));
    if (settings.anyLineBreak) {
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    }
    if (settings.tables != nullptr) {
        pcre2_set_character_tables(context.get(), settings.tables);
    }
    std::uint32_t options = PCRE2_USE_OFFSET_LIMIT;
    // \C would match one byte of a character in UTF-8 mode, splitting the characters a window
    // is cut between and a replacement writes whole: a pattern may not use it.
    options |= settings.utf
                   ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C
                   : PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (settings.caseless) {
        options |= PCRE2_CASELESS;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error, &errorOffset, context.get());
    if (code == nullptr) {
        return PatternFault{ErrorText(error), static_cast<std::size_t>(errorOffset)};
    }
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->m_code.reset(code);
    compiled->m_tablesOwner = settings.tablesOwner;
    compiled->m_utf = settings.utf;
    // Without JIT (a machine or a pattern it does not take) the interpreter matches alike.
    compiled->m_jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    std::uint32_t groups = 0;
    std::uint32_t lookbehind = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
    compiled->m_groups = groups;
    std::uint32_t newline = 0;
    std::uint32_t crOrLf = 0;
    pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline);
    pcre2_pattern_info(code, PCRE2_INFO_HASCRORLF, &crOrLf);
    compiled->m_stepsOverCrLf =
        crOrLf == 0 && (newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY ||
                        newline == PCRE2_NEWLINE_ANYCRLF);
    compiled->m_looksBack = (std::size_t{lookbehind} + 1) * (settings.utf ? 4 : 1);
    return std::shared_ptr<const CompiledPattern>(std::move(compiled));
}

std::vector<std::uint32_t> CompiledPattern::GroupsNamed(std::string_view name) const {
    const std::string named(name);
    PCRE2_SPTR first = nullptr;
    PCRE2_SPTR last = nullptr;
    const int entry = pcre2_substring_nametable_scan(
        m_code.get(), reinterpret_cast<PCRE2_SPTR>(named.c_str()), &first, &last);
    std::vector<std::uint32_t> groups;
    if (entry <= 0) {
        return groups;
    }
    // Each entry of the name table starts with its group's number, two bytes, high first.
    for (PCRE2_SPTR at = first; at <= last; at += entry) {
        groups.push_back(std::uint32_t{at[0]} << 8 | at[1]);
    }
    return groups;
}

PatternSearch::PatternSearch(std::shared_ptr<const CompiledPattern> pattern,
                             const MatchBudget& budget)
    : m_pattern(std::move(pattern)),
      m_budget(budget),
      m_data(Made(pcre2_match_data_create_from_pattern(m_pattern->Code(), nullptr))),
      m_context(Made(pcre2_match_context_create(nullptr))) {
    pcre2_set_match_limit(m_context.get(), budget.matchSteps);
    pcre2_set_heap_limit(m_context.get(), static_cast<std::uint32_t>(
                                              std::max<std::size_t>(1, budget.heapBytes / 1024)));
    if (m_pattern->Jit()) {
        // JIT code keeps its backtracking on a stack of its own rather than the heap: the heap's
        // budget bounds it alike.
        constexpr std::size_t kLeast = 32 * 1024;
        m_jitStack.reset(
            Made(pcre2_jit_stack_create(kLeast, std::max(kLeast, budget.heapBytes), nullptr)));
        pcre2_jit_stack_assign(m_context.get(), nullptr, m_jitStack.get());
    }
}

PatternSearch::PatternSearch(const PatternSearch& other)
    : PatternSearch(other.m_pattern, other.m_budget) {}

PatternSearch::Hit PatternSearch::Find(const TextWindow& window, std::size_t from,
                                       const Limits& limits) {
    using Kind = Hit::Kind;
    const bool utf = m_pattern->Utf();
    std::size_t end = window.bytes.size();
    if (const std::uint64_t shown = window.base + end; m_timeLeft && shown > m_timeGivenUpTo) {
        *m_timeLeft += std::chrono::nanoseconds(m_budget.pageTimePerMegabyte) *
                       static_cast<std::int64_t>(shown - m_timeGivenUpTo) / (std::int64_t{1} << 20);
        m_timeGivenUpTo = shown;
    }
    if (!window.endsText) {
        if (utf) {
            end = WholeCharactersEnd(window.bytes);
        }
        // A CR may be a CR LF's first half, which PCRE2 steps over as one line break: it is
        // the next window's too.
        if (end > 0 && window.bytes[end - 1] == '\r') {
            --end;
        }
        // Nothing but more bytes can tell what starts at the window's end.
        if (from >= end) {
            return {Kind::Partial, from};
        }
    }
    std::uint32_t options = 0;
    if (!window.StartsText()) {
        options |= PCRE2_NOTBOL;
    }
    if (!window.endsText) {
        options |= PCRE2_PARTIAL_HARD;
    }
    if (limits.notEmptyAtFrom) {
        options |= PCRE2_NOTEMPTY_ATSTART;
    }
    if (limits.anchored) {
        options |= PCRE2_ANCHORED;
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(window.bytes.data());
    std::size_t start = from;
    for (;;) {
        std::size_t lastStart = limits.anchored ? from : limits.lastStart;
        bool cut = false;
        if (m_timeLeft) {
            if (m_timeLeft->count() <= 0) {
                return {Kind::Refused, start, start, MatchRefusal::OverBudget};
            }
            if (m_startsPerCall == 0) {
                m_startsPerCall = std::max<std::size_t>(1, kBytesReadPerCall / (end - start + 1));
            }
            if (end - start > m_startsPerCall && start + m_startsPerCall - 1 < lastStart) {
                lastStart = start + m_startsPerCall - 1;
                cut = true;
            }
        }
        pcre2_set_offset_limit(m_context.get(), lastStart == std::string_view::npos
                                                    ? PCRE2_UNSET
                                                    : static_cast<PCRE2_SIZE>(lastStart));
        const Clock::time_point began = m_timeLeft ? Clock::now() : Clock::time_point{};
        int rc = pcre2_match(m_pattern->Code(), subject, end, start, options, m_data.get(),
                             m_context.get());
        if (m_timeLeft) {
            const auto took = Clock::now() - began;
            *m_timeLeft -= took;
            if (took < kQuickCall && m_startsPerCall <= end) {
                m_startsPerCall *= 2;
            } else if (took > kSlowCall) {
                m_startsPerCall = std::max<std::size_t>(1, m_startsPerCall / 2);
            }
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data.get());
        // A partial match past the last start allowed (the end, where a lookbehind could still
        // see something) is none of this call's.
        const bool past = (rc > 0 || rc == PCRE2_ERROR_PARTIAL) &&
                          lastStart != std::string_view::npos && ovector[0] > lastStart;
        if (rc > 0 && !past) {
            if (ovector[1] < ovector[0] || ovector[0] < from) {
                return {Kind::Refused, from, from, MatchRefusal::MatchFailed};
            }
            // An empty match at the very end of a window that goes on is none yet: whether a
            // match may start there at all is the next byte's to say (one that continues a
            // character starts none).
            if (!window.endsText && ovector[0] >= end) {
                return {Kind::Partial, end};
            }
            return {Kind::Match, ovector[0], ovector[1]};
        }
        if (past) {
            rc = PCRE2_ERROR_NOMATCH;
        }
        switch (rc) {
            case PCRE2_ERROR_PARTIAL:
                return {Kind::Partial, std::max<std::size_t>(from, ovector[0])};
            case PCRE2_ERROR_NOMATCH:
                if (cut) {
                    // Nothing starts up to the cut: the next call tries the places after it.
                    start = lastStart + 1;
                    while (utf && start < end &&
                           (static_cast<unsigned char>(window.bytes[start]) & 0xC0) == 0x80) {
                        ++start;
                    }
                    if (m_pattern->StepsOverCrLf() && start < end && window.bytes[start] == '\n' &&
                        window.bytes[start - 1] == '\r') {
                        ++start;
                    }
                    options &= ~static_cast<std::uint32_t>(PCRE2_NOTEMPTY_ATSTART);
                    continue;
                }
                return {Kind::None, end};
            case PCRE2_ERROR_MATCHLIMIT:
            case PCRE2_ERROR_HEAPLIMIT:
            case PCRE2_ERROR_DEPTHLIMIT:
            case PCRE2_ERROR_JIT_STACKLIMIT:
            case PCRE2_ERROR_NOMEMORY:
                return {Kind::Refused, start, start, MatchRefusal::OverBudget};
            default:
                return {Kind::Refused, start, start, MatchRefusal::MatchFailed};
        }
    }
}

std::optional<std::string_view> PatternSearch::Group(const TextWindow& window,
                                                     std::uint32_t group) const {
    if (group >= pcre2_get_ovector_count(m_data.get())) {
        return std::nullopt;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data.get());
    const PCRE2_SIZE start = ovector[2 * group];
    const PCRE2_SIZE end = ovector[2 * group + 1];
    if (start == PCRE2_UNSET || end < start || end > window.bytes.size()) {
        return std::nullopt;
    }
    return window.bytes.substr(start, end - start);
}

std::string WholeWordsOnly(std::string_view pattern) {
    std::size_t lead = 0;
    while (const std::size_t length = StartItemLength(pattern.substr(lead))) {
        lead += length;
    }
    // The start items (*UTF), (*CRLF), ... stay at the very start, where alone they count.
    // "Not inside a word" is not between two word characters: a pattern whose edge is no word
    // character (-\d+, $x) may then stand right beside a word, as an editor's whole-word search
    // finds it; only an edge that would cut a word in two is refused. (\b at both ends would
    // refuse " -1" and "$x" after a space.)
    constexpr std::string_view kEdge = "(?!(?<=\\w)\\w)";
    // After the user's pattern, before the parenthesis closing it: \E ends a \Q it left open,
    // and the comment ends a # comment it left open in extended mode (there the line break ends
    // the # comment and (?#) is an empty one; anywhere else "\n(?#" is one comment), so that
    // what follows is always read as ours.
    constexpr std::string_view kClose = "\\E(?#\n(?#))";
    std::string wrapped(pattern.substr(0, lead));
    wrapped.append(kEdge).append("(?:").append(pattern.substr(lead)).append(kClose).append(kEdge);
    return wrapped;
}

std::string LiteralPattern(std::string_view text) {
    constexpr std::string_view kSpecial = "\\^$.[]|()?*+{}";
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (const char byte : text) {
        if (kSpecial.find(byte) != std::string_view::npos) {
            pattern.push_back('\\');
        }
        pattern.push_back(byte);
    }
    return pattern;
}

std::optional<std::size_t> FirstNonUtf8(std::string_view text) {
    // UTF-8 as PCRE2 takes it: no overlong forms, no surrogates, nothing past U+10FFFF.
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        unsigned char least = 0x80;  // the second byte's range, which rules out what is not
        unsigned char most = 0xBF;   // allowed (overlong, surrogate, too large)
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            least = lead == 0xE0 ? 0xA0 : 0x80;
            most = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            least = lead == 0xF0 ? 0x90 : 0x80;
            most = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return at;
        }
        if (at + length > text.size()) {
            return at;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (byte < (i == 1 ? least : 0x80) || byte > (i == 1 ? most : 0xBF)) {
                return at;
            }
        }
        at += length;
    }
    return std::nullopt;
}

std::size_t CharacterNumber(std::string_view text, std::size_t offset, bool utf) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    if (!utf) {
        return before.size() + 1;
    }
    return static_cast<std::size_t>(std::count_if(
               before.begin(), before.end(),
               [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; })) +
           1;
}
