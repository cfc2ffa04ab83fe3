/*
 * Checks the unified diff of a replacement pass, mainly by handing it to the real patch tool. Each
 * case runs the pass over a text, builds the diff from the positions the pass reports, applies it
 * to the old text in a temporary folder and compares the file with the pass's own output. A
 * separate test pins the exact header and hunk text without running patch.
 */
#include "LiteralMatcher.h"
#include "Process.h"
#include "TempDir.h"
#include "TextTransform.h"
#include "UnifiedDiff.h"

#include <gtest/gtest.h>

namespace {

struct DiffCase {
    const char* name;
    std::string find;
    std::string replacement;
    std::string text;
    ReplaceMode mode = ReplaceMode::AllFound;
    std::string path = "page one.html";
};

void PrintTo(const DiffCase& c, std::ostream* out) {
    *out << c.name;
}

// The change of a pass over `text`, with the positions the pass reports.
std::string DiffOfPass(const DiffCase& c, const std::string& path, std::string& replaced) {
    LiteralMatcher matcher(c.find, c.replacement);
    std::vector<ReplacedSpan> spans;
    TransformText(c.text, matcher, c.mode, replaced, [&](const ReplacementMade& made) {
        // The diff is built from the old text and these spans, not from `replaced`, so comparing
        // the patched file with `replaced` sets two separately made results against each other.
        spans.push_back({made.position, made.length, c.replacement});
    });
    return UnifiedDiff(path, c.text, spans);
}

std::string Lines(int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i) {
        lines += "line " + std::to_string(i) + "\n";
    }
    return lines;
}

class DiffAppliedByPatch : public testing::TestWithParam<DiffCase> {};

// `patch` turns the old text into exactly the text the pass makes.
TEST_P(DiffAppliedByPatch, GivesThePassesResult) {
    const DiffCase& c = GetParam();
    TempDir dir;
    const std::string& name = c.path;
    std::string replaced;
    const std::string diff = DiffOfPass(c, name, replaced);
    // A case that changes nothing would leave patch with nothing to prove, so it stops here.
    ASSERT_FALSE(replaced.empty()) << "the case makes no replacement";
    WriteBytes(dir / name, c.text);
    WriteBytes(dir / "change.diff", diff);
    // --binary keeps the CR of CRLF lines, and -p0 takes the header's path whole.
    // --no-backup-if-mismatch stops patch from leaving an .orig file when a hunk fits inexactly,
    // which would upset the list of names below.
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", "patch --binary -p0 --no-backup-if-mismatch < change.diff"},
                   dir.Path().string());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err << diff;
    EXPECT_EQ(ReadBytes(dir / name), replaced) << diff;
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"change.diff", name}));
}

// With three lines of context on each side, the six lines between the near changes are all
// context, so one hunk covers both; seven lines leave one uncovered and the hunks part.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffAppliedByPatch,
    testing::Values(
        DiffCase{"one_line_in_the_middle", "Old", "New", Lines(1, 5) + "Old\n" + Lines(6, 10)},
        DiffCase{"first_line", "Old", "New", "Old title\n" + Lines(1, 8)},
        DiffCase{"last_line_without_a_break", "Old", "New", Lines(1, 8) + "the Old end"},
        DiffCase{"replacement_adds_a_break_at_the_end", "end", "end\n", Lines(1, 2) + "end"},
        DiffCase{"found_text_spans_lines", "b\nc", "X", "a\nb\nc\nd\n"},
        DiffCase{"replaced_break_joins_the_next_line", "1\n", "one ", Lines(1, 6)},
        DiffCase{"replacement_with_breaks", "3", "three\nand\nmore", Lines(1, 6)},
        DiffCase{"near_changes_share_a_hunk", "Old", "New",
                 "Old\n" + Lines(1, 6) + "Old\n" + Lines(7, 9)},
        DiffCase{"far_changes_get_hunks_of_their_own", "Old", "Newer\nand longer",
                 "Old\n" + Lines(1, 7) + "Old Old\n" + Lines(8, 30) + "Old"},
        DiffCase{"first_found_only", "Old", "New", "Old\n" + Lines(1, 9) + "Old\n",
                 ReplaceMode::FirstFound},
        DiffCase{"crlf_lines_stay", "Old", "New", "a\r\nOld\r\nb\r\n"},
        DiffCase{"single_line_file", "a", "b", "xax"},
        // A name with a tab, a quote, a backslash or a control byte goes in C quotes.
        DiffCase{"name_in_quotes", "a", "b", "a\n", ReplaceMode::AllFound, "tab\tq\"b\\s\x01 Ж"}),
    [](const testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

TEST(UnifiedDiff, WritesHunksAsDiffDoes) {
    std::string replaced;
    const DiffCase c{"", "Old", "New", Lines(1, 4) + "Old\n" + Lines(5, 20) + "Old\n"};
    EXPECT_EQ(DiffOfPass(c, "news/2026.html", replaced),
              "--- news/2026.html\n+++ news/2026.html\n"
              "@@ -2,7 +2,7 @@\n line 2\n line 3\n line 4\n-Old\n+New\n line 5\n line 6\n line 7\n"
              "@@ -19,4 +19,4 @@\n line 18\n line 19\n line 20\n-Old\n+New\n");
}

}  // namespace
