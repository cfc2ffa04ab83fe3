#pragma once

#include "MatchBudget.h"
#include "MatchRefusal.h"
#include "Matcher.h"

#include <pcre2.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How a PCRE2 pattern of the matchers is compiled.
struct PatternSettings {
    // UTF-8 pages: characters, Unicode's letters and case, and bytes that are no UTF-8 matched
    // by nothing rather than failing the match. Otherwise bytes, judged by `tables`.
    bool utf = true;
    bool caseless = false;
    // ^, $ and . take CR, LF and CR LF alike as line breaks, rather than LF alone.
    bool anyLineBreak = false;
    // A single-byte code page's character tables (pcre2_maketables' layout), and what keeps
    // them alive for as long as a pattern compiled with them is.
    const unsigned char* tables = nullptr;
    std::shared_ptr<const void> tablesOwner;
};

// Why a pattern did not compile: PCRE2's own words and the byte of the pattern it stopped at.
struct PatternFault {
    std::string reason;
    std::size_t offset = 0;
};

// A compiled pattern (with JIT code where the machine has it), shared by the matchers of every
// thread: PCRE2 only reads it while matching.
class CompiledPattern {
  public:
    static std::variant<std::shared_ptr<const CompiledPattern>, PatternFault> Compile(
        std::string_view pattern, const PatternSettings& settings);

    const pcre2_code* Code() const { return m_code.get(); }
    bool Jit() const { return m_jit; }
    bool Utf() const { return m_utf; }
    std::uint32_t Groups() const { return m_groups; }
    // The numbers of the groups named `name` (several with (?J)), none when no group is.
    std::vector<std::uint32_t> GroupsNamed(std::string_view name) const;
    // The bytes before a place a match there may look at: the longest lookbehind and one
    // character more (a lookbehind nested in a lookbehind, \b, and the text's true start), four
    // bytes a character in UTF-8.
    std::size_t LooksBack() const { return m_looksBack; }
    // Whether a search moving on from a CR steps over the LF after it too (the line breaks
    // include CR LF, and the pattern names neither CR nor LF).
    bool StepsOverCrLf() const { return m_stepsOverCrLf; }

    struct Free {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };

  private:
    std::unique_ptr<pcre2_code, Free> m_code;
    std::shared_ptr<const void> m_tablesOwner;
    bool m_jit = false;
    bool m_utf = true;
    bool m_stepsOverCrLf = false;
    std::uint32_t m_groups = 0;
    std::size_t m_looksBack = 1;
};

// The searches of one matcher through a compiled pattern: its own match data, limits and JIT
// stack. A copy shares the pattern and has state of its own.
class PatternSearch {
  public:
    struct Hit {
        enum class Kind {
            Match,    // a complete match at [start, end), final even if the window goes on
            Partial,  // a match may start at `start`, the window cannot tell
            None,     // no match starts before `start` (the window's end, when it goes on)
            Refused,  // the page is to be left as it is, for `refusal`
        };
        Kind kind = Kind::None;
        std::size_t start = 0;
        std::size_t end = 0;
        MatchRefusal refusal = MatchRefusal::MatchFailed;
    };
    struct Limits {
        bool notEmptyAtFrom = false;  // no empty match at `from` itself
        bool anchored = false;        // a match at `from` itself or none
        // The last place a match may start at; npos for no limit.
        std::size_t lastStart = std::string_view::npos;
    };

    PatternSearch(std::shared_ptr<const CompiledPattern> pattern, const MatchBudget& budget);
    PatternSearch(const PatternSearch& other);
    PatternSearch& operator=(const PatternSearch&) = delete;
    PatternSearch(PatternSearch&&) noexcept = default;
    PatternSearch& operator=(PatternSearch&&) noexcept = default;

    // A new page, whose searches may take `time` in PCRE2 together, and the budget's time per
    // megabyte for each byte of it shown, as long as they take when none is given. The time left
    // is looked at before each call into PCRE2.
    void StartText(std::optional<std::chrono::nanoseconds> time = std::nullopt) {
        m_timeLeft = time;
        m_startsPerCall = 0;
        m_timeGivenUpTo = 0;
    }
    // The first match from `from` on. In a window that goes on, a match is taken only when more
    // bytes could not have made it longer or moved it (PCRE2's hard partial matching).
    Hit Find(const TextWindow& window, std::size_t from, const Limits& limits);
    // The bytes of group `group` of the last match, none when it took no part; `window` is the
    // one the match was found in.
    std::optional<std::string_view> Group(const TextWindow& window, std::uint32_t group) const;

    const CompiledPattern& Pattern() const { return *m_pattern; }

  private:
    struct Free {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
        void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
        void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
    };

    std::shared_ptr<const CompiledPattern> m_pattern;
    MatchBudget m_budget;
    std::unique_ptr<pcre2_match_data, Free> m_data;
    std::unique_ptr<pcre2_match_context, Free> m_context;
    std::unique_ptr<pcre2_jit_stack, Free> m_jitStack;
    std::optional<std::chrono::nanoseconds> m_timeLeft;
    // The bytes of the page shown so far, each of which adds to the time left.
    std::uint64_t m_timeGivenUpTo = 0;
    // How many start places one timed call into PCRE2 may try (0: not judged yet on this page).
    std::size_t m_startsPerCall = 0;
};

// `pattern` matched only where it neither starts nor ends inside a word.
std::string WholeWordsOnly(std::string_view pattern);
// `text` as a pattern matching exactly its bytes.
std::string LiteralPattern(std::string_view text);
// Where `text` stops being UTF-8, none when it is UTF-8 throughout.
std::optional<std::size_t> FirstNonUtf8(std::string_view text);
// The number, from 1, of the character at byte `offset` of `text`, for a user's message.
std::size_t CharacterNumber(std::string_view text, std::size_t offset, bool utf);
