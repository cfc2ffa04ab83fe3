#include "MakeMatcher.h"
#include "MatcherRun.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

MatchOptions Pattern(MatchOptions::LineBreaks lineBreaks = MatchOptions::LineBreaks::Exact,
                     bool ignoreCase = false, bool wholeWord = false) {
    MatchOptions options;
    options.kind = MatchOptions::Kind::Pattern;
    options.lineBreaks = lineBreaks;
    options.ignoreCase = ignoreCase;
    options.wholeWord = wholeWord;
    return options;
}

EditMatcher Made(std::string_view find, std::string_view replace,
                 const MatchOptions& options = Pattern(), const MatchBudget& budget = {}) {
    auto made = MakeMatcher(find, replace, options, budget);
    if (const MatcherError* error = std::get_if<MatcherError>(&made)) {
        throw std::runtime_error("not made: " + error->message);
    }
    return std::get<EditMatcher>(std::move(made));
}

MatcherError Refused(std::string_view find, std::string_view replace,
                     const MatchOptions& options = Pattern()) {
    auto made = MakeMatcher(find, replace, options);
    if (!std::holds_alternative<MatcherError>(made)) {
        throw std::runtime_error("made, though it should not be: " + std::string(find));
    }
    return std::get<MatcherError>(std::move(made));
}

struct FaultCase {
    const char* find;
    const char* replace;
    bool wholeWord;
    std::size_t offset;  // the byte of the text at fault
    bool inReplacement;
    const char* message;  // the whole message
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.find << " -> " << c.replace;
}

class Faults : public testing::TestWithParam<FaultCase> {};

// A fault is told at its place in the text as the user typed it, whole words or not.
TEST_P(Faults, AreToldAtTheirPlaceInTheUsersText) {
    const FaultCase& c = GetParam();
    const MatcherError error =
        Refused(c.find, c.replace, Pattern(MatchOptions::LineBreaks::Exact, false, c.wholeWord));
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.inReplacement, c.inReplacement);
    EXPECT_EQ(error.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    testing::Values(
        FaultCase{"(abc", "x", false, 4, false,
                  "Шаблон не читается (позиция 5): missing closing parenthesis"},
        FaultCase{"ab)", "x", true, 2, false,
                  "Шаблон не читается (позиция 3): unmatched closing parenthesis"},
        FaultCase{"Жж[а-", "x", false, 8, false,
                  "Шаблон не читается (позиция 6): missing terminating ] for character class"},
        FaultCase{"x{3,2}", "x", true, 5, false,
                  "Шаблон не читается (позиция 6): numbers out of order in {} quantifier"},
        // One byte of a character would split the characters a replacement writes whole.
        FaultCase{"a\\Cb", "x", false, 3, false,
                  "Шаблон не читается (позиция 4): using \\C is disabled by the application"},
        FaultCase{"(a)", "ж$2", false, 2, true,
                  "Замена не читается (позиция 2): в шаблоне нет группы 2"},
        FaultCase{"(a)", "\\2", false, 0, true,
                  "Замена не читается (позиция 1): в шаблоне нет группы 2"},
        FaultCase{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "$11", false, 0, true,
                  "Замена не читается (позиция 1): в шаблоне нет группы 11"},
        FaultCase{"(?<year>\\d+)", "${yaer}", false, 0, true,
                  "Замена не читается (позиция 1): в шаблоне нет группы с именем yaer"},
        FaultCase{"(a)", "ab${1", false, 2, true,
                  "Замена не читается (позиция 3): после ${ нет закрывающей }"},
        FaultCase{"(a)", "${1a}", false, 0, true,
                  "Замена не читается (позиция 1): в ${...} не номер и не имя группы"}));

constexpr auto kExact = MatchOptions::LineBreaks::Exact;
constexpr auto kAny = MatchOptions::LineBreaks::Any;

struct RunCase {
    const char* name;
    std::string find;
    std::string replace;
    MatchOptions options;
    std::string text;
    std::string first;  // the text after a first-found pass
    std::string all;    // and after an all-found pass
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class Runs : public testing::TestWithParam<RunCase> {};

// Each case's result over the whole text, and the same result however the text is cut into
// windows: every piece size from one byte (which splits every character and every match) to
// the whole.
TEST_P(Runs, GiveTheirResultWholeAndInEveryPieceSize) {
    const RunCase& c = GetParam();
    EditMatcher matcher = Made(c.find, c.replace, c.options);
    const MatcherRun first = RunMatcher(*matcher, c.text, false);
    const MatcherRun all = RunMatcher(*matcher, c.text, true);
    EXPECT_EQ(first.text, c.first);
    EXPECT_EQ(all.text, c.all);
    for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        ASSERT_EQ(RunMatcher(*matcher, c.text, false, piece), first);
        ASSERT_EQ(RunMatcher(*matcher, c.text, true, piece), all);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    testing::Values(
        // Empty matches: one at every place not taken by a match, none twice.
        RunCase{"empty_matches_between", "x*", "-", Pattern(), "abxd", "-abxd", "-a-b--d-"},
        RunCase{"word_edges", "\\b", "|", Pattern(), "ab cd", "|ab cd", "|ab| |cd|"},
        RunCase{"empty_at_the_end", "$", "!", Pattern(), "ab\n", "ab!\n", "ab!\n!"},
        RunCase{"lookbehind_over_a_cut", "(?<=а)б+", "Б", Pattern(), "абббвабб", "аБвабб", "аБваБ"},
        // A match in a window is taken only once more bytes could not change it.
        RunCase{"first_alternative_wins", "a|ab", "X", Pattern(), "abab", "Xbab", "XbXb"},
        RunCase{"longer_alternative_first", "ab|a", "X", Pattern(), "aab", "Xab", "XX"},
        RunCase{"greedy_to_the_end", "я+", "Я", Pattern(), "xяяy яя", "xЯy яя", "xЯy Я"},
        RunCase{"whole_match_and_groups", "(\\d)(\\d)?", "<$0:$2$1>", Pattern(), "a1b22",
                "a<1:1>b22", "a<1:1>b<22:22>"},
        RunCase{"named_groups_and_both_references", "(?<key>\\w+)=(\\w+)", "${2}=\\1 $$", Pattern(),
                "a=1 b=2", "1=a $ b=2", "1=a $ 2=b $"},
        RunCase{"a_name_of_several_groups", "(?J)(?<n>a)|(?<n>b)", "<${n}>", Pattern(), "ab",
                "<a>b", "<a><b>"},
        RunCase{"other_bytes_stand_for_themselves", "(a)", "$x \\n \\0 \\\\ $", Pattern(), "a",
                "$x \\n \\0 \\ $", "$x \\n \\0 \\ $"},
        // Bytes that are no UTF-8 are matched by nothing, and fail no match.
        RunCase{"no_utf8_is_a_barrier", "\\w+", "w", Pattern(), "п\xffр\xd1", "w\xffр\xd1",
                "w\xffw\xd1"},
        RunCase{"ignore_case_by_unicode", "студия", "S", Pattern(kExact, true), "СТУДИЯ Студия",
                "S Студия", "S S"},
        // A whole word neither starts nor ends inside a word; an edge that is no word character
        // may stand beside one.
        RunCase{"whole_words", "foo|-\\d", "W", Pattern(kExact, false, true),
                "foo food xfoo foo_ a-1 фfoo", "W food xfoo foo_ a-1 фfoo",
                "W food xfoo foo_ aW фfoo"},
        RunCase{"whole_words_keep_a_quote_and_extended_comments", "(?x) a \\Q.b", "W",
                Pattern(kExact, false, true), "a.b xa.b", "W xa.b", "W xa.b"},
        RunCase{"whole_words_after_an_extended_comment", "(?x) a \\. b # the dot", "W",
                Pattern(kExact, false, true), "a.b xa.b", "W xa.b", "W xa.b"},
        RunCase{"whole_words_after_the_start_items", "(*UCP)(*CRLF)(?m)^b$", "W",
                Pattern(kExact, false, true), "a\r\nb\r\n", "a\r\nW\r\n", "a\r\nW\r\n"},
        // Line breaks of any kind for ^, $ and . only when asked for.
        RunCase{"lines_end_at_lf", "(?m)^\\w+$", "L", Pattern(kExact), "one\ntwo\r\nthree",
                "L\ntwo\r\nthree", "L\ntwo\r\nL"},
        RunCase{"lines_end_at_any_break", "(?m)^\\w+$", "L", Pattern(kAny),
                "one\ntwo\r\nthree\rfour", "L\ntwo\r\nthree\rfour", "L\nL\r\nL\rL"}));

MatchBudget Budget(std::size_t heapBytes, std::chrono::milliseconds pageTime) {
    MatchBudget budget;
    budget.heapBytes = heapBytes;
    budget.pageTime = pageTime;
    return budget;
}

constexpr auto kDefaultTime = MatchBudget{}.pageTime;

// A pattern that backtracks without end over a page, needs more memory than it may have, or
// takes more time than the page has, leaves the page as it is, whole or in pieces, and the
// matcher is ready for the next page.
TEST(Budget, LeavesThePageAsItIsWhenAPatternCostsTooMuch) {
    // (a page of a's alone is matched at once: (a+)+ takes them all, and $ follows)
    const std::string hostile = std::string(1 << 20, 'a') + "b";
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 100'000; ++i) {
            text += "ab";
        }
        return text + "!";
    }();
    // Every try at every place reads to the end of the page: a single search of the page would
    // take minutes, so the time has to be looked at while it goes on.
    const std::string slow(1 << 20, 'x');
    struct Case {
        const char* find;
        const std::string& text;
        MatchBudget budget;
        const char* next;  // a page within the budget, after the refused one
        const char* nextAfter;
    };
    const std::vector<Case> cases = {
        {"(a+)+$", hostile, {}, "xaa", "x-"},
        {"(a|b)*!", deep, Budget(64 << 10, kDefaultTime), "ab!", "-"},
        {"(?=x+\\d)", slow, Budget(MatchBudget{}.heapBytes, std::chrono::milliseconds(50)), "xx5",
         "-x-x5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find);
        EditMatcher matcher = Made(c.find, "-", Pattern(), c.budget);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{256} << 10}) {
            const MatcherRun run = RunMatcher(*matcher, c.text, true, piece);
            EXPECT_EQ(run.refusal, MatchRefusal::OverBudget);
            EXPECT_EQ(run.text, c.text);
        }
        EXPECT_EQ(RunMatcher(*matcher, c.next, true).text, c.nextAfter);
    }
    // Within its budget the deep pattern matches the same page.
    EXPECT_EQ(RunMatcher(*Made("(a|b)*!", "-"), deep, true).text, "-");
}

// A page passed a second time is matched to its end however long it takes, the first pass
// having judged it within its time already.
TEST(Budget, APagePassedAgainIsNotStoppedByTheClock) {
    EditMatcher matcher = Made("b", "c", Pattern(), Budget(MatchBudget{}.heapBytes, {}));
    EXPECT_EQ(RunMatcher(*matcher, "abab", true).refusal, MatchRefusal::OverBudget);
    EXPECT_EQ(RunMatcher(*matcher, "abab", true, 0, true).text, "acac");
    EXPECT_EQ(RunMatcher(*matcher, "abab", true, 1, true).text, "acac");
}

}  // namespace
