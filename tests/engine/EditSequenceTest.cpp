/*
 * Runs ordered lists of find-and-replace edits over short texts and checks the final text, the
 * overall outcome and the replacements of each edit. An edit works on the text left by the one
 * before it, and an optional guard on the number of occurrences can refuse the whole page, which
 * then stays as it was. Sequences of one edit are also compared with the step-by-step pass as a
 * reference. The last test pins the Russian line that reports a refusal.
 */
#include "EditSequence.h"
#include "StepByStepPass.h"

#include <gtest/gtest.h>

namespace {

constexpr auto kFirst = ReplaceMode::FirstFound;
constexpr auto kAll = ReplaceMode::AllFound;
constexpr auto kDone = PassOutcome::FileProcessed;
constexpr auto kNotNeeded = PassOutcome::NoReplacementNeeded;
constexpr auto kNotFound = PassOutcome::TextNotFound;
// The guard refused an edit: the cases then expect the original text, no per-edit counts and the
// number that was found.
constexpr auto kGuarded = PassOutcome::OccurrencesDiffer;

// The cases fill these fields by position, so a new field in the middle would shift the values
// after it.
struct SequenceCase {
    const char* name;
    std::vector<Edit> edits;
    std::optional<OccurrenceGuard> guard;
    std::string text;
    ReplaceMode mode;
    PassOutcome outcome;
    std::string after;                   // the text the page ends with
    // An edit that replaced nothing still has its 0 here; the list is empty only where the guard
    // refused the page.
    std::vector<std::size_t> perEdit;    // replacements, edit by edit
    std::optional<std::size_t> missing;  // the count found by the edit the guard refused
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

class EditSequenceApply : public testing::TestWithParam<SequenceCase> {};

TEST_P(EditSequenceApply, MakesEveryEditOnTheResultOfTheOnesBefore) {
    const SequenceCase& c = GetParam();
    EditSequence sequence(c.edits, c.guard);
    std::string replaced;
    const EditsResult result = sequence.Apply(c.text, c.mode, replaced);
    EXPECT_EQ(result.outcome, c.outcome);
    // With no replacements the page is the input itself, since `replaced` is then left empty, as
    // the next check demands.
    EXPECT_EQ(result.replacements > 0 ? replaced : c.text, c.after);
    // This holds in both directions, so a case whose edits delete the whole text would fail here:
    // it would have replacements but an empty result.
    EXPECT_EQ(result.replacements > 0, !replaced.empty());
    std::vector<std::size_t> perEdit;
    for (const EditOutcome& edit : result.edits) {
        perEdit.push_back(edit.replacements);
    }
    EXPECT_EQ(perEdit, c.perEdit);
    // Both sides must agree on whether there was a miss before the count is read, because
    // `guardMiss` is dereferenced below; hence an ASSERT and not an EXPECT.
    ASSERT_EQ(result.guardMiss.has_value(), c.missing.has_value());
    if (c.missing) {
        EXPECT_EQ(result.guardMiss->found, *c.missing);
    }
}

const OccurrenceGuard kOne{1, OccurrenceGuard::Kind::Exactly};
const OccurrenceGuard kAtLeastTwo{2, OccurrenceGuard::Kind::AtLeast};

// The guard cases turn on which text is counted. With the edits a to c and c to d on "a c", the
// first finds one and gives "c c"; the second then finds two where exactly one is wanted, so the
// page stays "a c", without the first edit. The mode doesn't limit the count: "old old" counts two
// even when only the first would be replaced. Without a guard, an edit that finds nothing doesn't
// spoil the outcome of one that replaced: counts of 0, 1, 0 still end as kDone.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditSequenceApply,
    testing::Values(
        SequenceCase{"three_edits_in_order",
                     {{"<title>A", "<title>B"}, {"v=1", "v=2"}, {"(c) 2025", "(c) 2026"}},
                     {},
                     "<title>A</title> v=1 v=1 (c) 2025",
                     kAll,
                     kDone,
                     "<title>B</title> v=2 v=2 (c) 2026",
                     {1, 2, 1},
                     {}},
        SequenceCase{"a_later_edit_sees_an_earlier_ones_result",
                     {{"a", "bb"}, {"bb", "c"}},
                     {},
                     "a-a",
                     kFirst,
                     kDone,
                     "c-a",
                     {1, 1},
                     {}},
        SequenceCase{"the_line_is_the_last_replacing_edits_outcome",
                     {{"x", "y"}, {"old", "new"}, {"zzz", "q"}},
                     {},
                     "old",
                     kFirst,
                     kDone,
                     "new",
                     {0, 1, 0},
                     {}},
        // In all-found mode a pass that meets its replacement leaves it and replaces on after it.
        SequenceCase{"all_found_replaces_past_the_replacement",
                     {{"abc", "abd"}, {"q", "r"}},
                     {},
                     "abc abd abc",
                     kAll,
                     kDone,
                     "abd abd abd",
                     {2, 0},
                     {}},
        SequenceCase{"all_found_meeting_only_the_replacement_needs_none",
                     {{"abc", "abd"}},
                     {},
                     "abd abd",
                     kAll,
                     kNotNeeded,
                     "abd abd",
                     {0},
                     {}},
        SequenceCase{"nothing_replaced_but_one_met_its_replacement",
                     {{"x", "y"}, {"abc", "abd"}},
                     {},
                     "abd",
                     kFirst,
                     kNotNeeded,
                     "abd",
                     {0, 0},
                     {}},
        SequenceCase{"nothing_found",
                     {{"x", "y"}, {"old", "new"}},
                     {},
                     "page",
                     kAll,
                     kNotFound,
                     "page",
                     {0, 0},
                     {}},
        SequenceCase{"guard_passes_every_edit",
                     {{"a", "b"}, {"c", "d"}},
                     kOne,
                     "a c",
                     kAll,
                     kDone,
                     "b d",
                     {1, 1},
                     {}},
        // The second edit finds two once the first has made its replacement: no edit is made.
        SequenceCase{"guard_counts_the_text_each_edit_is_given",
                     {{"a", "c"}, {"c", "d"}},
                     kOne,
                     "a c",
                     kAll,
                     kGuarded,
                     "a c",
                     {},
                     2},
        SequenceCase{"guard_counts_as_all_found_in_first_found_mode",
                     {{"old", "new"}},
                     kOne,
                     "old old",
                     kFirst,
                     kGuarded,
                     "old old",
                     {},
                     2},
        // The guard counts as the all-found pass replaces: past an occurrence replaced already.
        SequenceCase{"guard_counts_past_an_occurrence_replaced_already",
                     {{"abc", "abd"}},
                     kOne,
                     "abc abd abc",
                     kFirst,
                     kGuarded,
                     "abc abd abc",
                     {},
                     2},
        SequenceCase{"guard_refuses_a_page_without_the_text",
                     {{"old", "new"}},
                     kOne,
                     "none",
                     kAll,
                     kGuarded,
                     "none",
                     {},
                     0},
        SequenceCase{"guard_at_least",
                     {{"old", "new"}},
                     kAtLeastTwo,
                     "old old old",
                     kFirst,
                     kDone,
                     "new old old",
                     {1},
                     {}},
        SequenceCase{"guard_at_least_refuses_fewer",
                     {{"old", "new"}},
                     kAtLeastTwo,
                     "old",
                     kAll,
                     kGuarded,
                     "old",
                     {},
                     1}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// One edit gives exactly what the pass of one pair gives, over texts of every kind.
TEST(EditSequence, OneEditIsThePassOfOnePair) {
    // The empty text and the runs of a and b bring out the edges: matches that overlap, as "aa"
    // does in "aaa", and matches at the very start or end.
    const std::vector<std::string> texts = {"", "aaa", "abab", "aab ab", "ba aa ab b", "abaab"};
    // The replacements are as long as the found text, shorter, longer with the found text inside
    // it ("ab" to "abab"), and the same as the found text ("b" to "b").
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a", "b"}, {"ab", "ba"}, {"aa", "a"}, {"ab", "abab"}, {"b", "b"}};
    for (const auto& [find, replace] : pairs) {
        // One sequence serves every text and both modes of its pair, so anything Apply carried
        // over from one call to the next would show up as a difference from the reference.
        EditSequence sequence({{find, replace}});
        for (const std::string& text : texts) {
            for (const ReplaceMode mode : {kFirst, kAll}) {
                std::string replaced;
                const EditsResult result = sequence.Apply(text, mode, replaced);
                // The reference starts afresh on each call and gets the same pair, text and mode;
                // its text is the whole page even when nothing is replaced.
                const StepByStepResult expected = StepByStepPass(text, find, replace, mode);
                EXPECT_EQ(result.outcome, expected.outcome) << find << "/" << text;
                EXPECT_EQ(result.replacements > 0 ? replaced : text, expected.text)
                    << find << "/" << text;
            }
        }
    }
}

// The second number of the miss is the count found; the guard gives the count wanted, with "не
// менее" before it for the at-least kind.
TEST(GuardMissLine, NamesTheCountsInWordsThatAgree) {
    const OccurrenceGuard atLeastThree{3, OccurrenceGuard::Kind::AtLeast};
    EXPECT_EQ(GuardMissLine("a.html", {0, 2}, kOne),
              "* В файле a.html найдено 2 вхождения вместо 1; файл оставлен как есть.");
    EXPECT_EQ(GuardMissLine("a.html", {0, 1}, atLeastThree),
              "* В файле a.html найдено 1 вхождение вместо не менее 3; файл оставлен как есть.");
    // Russian picks the noun's form by the last digit, except that counts ending in 11 to 14 take
    // the form used for 5. So 21 goes with 1 and 104 with 4, while 11, 12 and 111 read
    // "вхождений".
    for (const auto& [count, word] :
         std::vector<std::pair<std::size_t, std::string>>{{0, "вхождений"},
                                                          {5, "вхождений"},
                                                          {11, "вхождений"},
                                                          {12, "вхождений"},
                                                          {21, "вхождение"},
                                                          {104, "вхождения"},
                                                          {111, "вхождений"}}) {
        // The spaces around the number and the word make both match whole, so a longer number with
        // the same ending or a word with another ending isn't taken for the right one.
        EXPECT_NE(GuardMissLine("p", {0, count}, kOne)
                      .find(" " + std::to_string(count) + " " + word + " "),
                  std::string::npos)
            << count;
    }
}

}  // namespace
