#include "LiteralMatcher.h"
#include "MatchBudget.h"
#include "MatchPass.h"
#include "StepByStepPass.h"
#include "TextInPieces.h"
#include "TextTransform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Texts {
    const char* name;
    std::string find, replacement;
};

void PrintTo(const Texts& t, std::ostream* out) {
    *out << t.name;
}

// Every way the "already replaced" rule can decide: R longer than F, as long with the same or
// another first byte, the same text, shorter (met only at the end), and an F that overlaps
// itself, where a walk that fails leaves a prefix that a later R place depends on.
const std::vector<Texts> kTexts = {
    {"longer", "ab", "abab"},
    {"equal_other_start", "abc", "xbc"},
    {"equal_same_start", "abc", "abd"},
    {"same_text", "abc", "abc"},
    {"shorter", "abcd", "cd"},
    {"self_overlapping", "aab", "abx"},
    {"one_byte", "a", "b"},
};

// What a text may hold at a chosen place: F, R, both in either order, and a prefix of F ending
// right before R, which only a walk carried across the place reaches.
std::vector<std::string> PiecesOf(const Texts& t) {
    return {t.find,
            t.replacement,
            t.find + t.replacement,
            t.replacement + t.find,
            t.find + t.find,
            t.find.substr(0, t.find.size() - 1) + t.replacement};
}

class ChunkedPass : public testing::TestWithParam<Texts> {};

// Each piece at every position of a short text, read in chunks from one byte up, so that every
// piece straddles every chunk boundary; the pass must end as the step-by-step rules and the
// whole-text pass do, telling the same positions.
TEST_P(ChunkedPass, EndsAsTheWholeTextPassWhereverTheChunksEnd) {
    const Texts& t = GetParam();
    for (const std::string& piece : PiecesOf(t)) {
        for (std::size_t at = 0; at <= 12; ++at) {
            std::string text(14, 'z');
            text.insert(at, piece);
            for (const std::size_t tail : {std::size_t{0}, text.size() - at - piece.size()}) {
                const std::string page = text.substr(0, text.size() - tail);
                for (const ReplaceMode mode : {ReplaceMode::FirstFound, ReplaceMode::AllFound}) {
                    const StepByStepResult expected =
                        StepByStepPass(page, t.find, t.replacement, mode);
                    LiteralMatcher matcher(t.find, t.replacement);
                    std::string whole;
                    std::vector<std::size_t> wholePositions;
                    TransformText(page, matcher, mode, whole, [&](const ReplacementMade& made) {
                        wholePositions.push_back(made.position);
                    });
                    for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
                        SCOPED_TRACE(testing::Message() << "page \"" << page << "\" chunk " << chunk
                                                        << " mode " << static_cast<int>(mode));
                        LiteralMatcher pieces(t.find, t.replacement);
                        MatchPass streamed(pieces, mode, kMostHeldForMatch);
                        TextInPieces reader(page, chunk > 2 ? chunk - 2 : 1);
                        TextInChunks source(reader, chunk);
                        TextWritten sink(page);
                        std::vector<std::size_t> positions;
                        const TransformResult got =
                            streamed.Write(source, sink, [&](const ReplacementMade& made) {
                                positions.push_back(made.position);
                            });
                        EXPECT_EQ(got.outcome, expected.outcome);
                        EXPECT_EQ(got.replacements, static_cast<std::size_t>(expected.rewrites));
                        EXPECT_EQ(expected.rewrites == 0 ? page : sink.text, expected.text);
                        EXPECT_TRUE(expected.rewrites > 0 || sink.text.empty());
                        EXPECT_EQ(positions, wholePositions);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ChunkedPass, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<Texts>& info) {
                             return std::string(info.param.name);
                         });

// A scan tells whether the pass replaces anything without writing, and the write that follows
// goes on from it; a second write starts over and writes the same text again.
TEST(ChunkedPassScan, TellsOfTheFirstReplacementAndWritesTheSameTextTwice) {
    const std::string page = "zzzzabczzzzabczz";
    LiteralMatcher matcher("abc", "xy");
    MatchPass streamed(matcher, ReplaceMode::AllFound, kMostHeldForMatch);
    TextInPieces reader(page);
    TextInChunks source(reader, 3);
    EXPECT_EQ(streamed.Scan(source).replacements, 1U);
    TextWritten first(page);
    EXPECT_EQ(streamed.Write(source, first).replacements, 2U);
    TextWritten second(page);
    EXPECT_EQ(streamed.Write(source, second).replacements, 2U);
    EXPECT_EQ(first.text, "zzzzxyzzzzxyzz");
    EXPECT_EQ(second.text, first.text);

    LiteralMatcher none("abc", "xy");
    MatchPass nothing(none, ReplaceMode::AllFound, kMostHeldForMatch);
    TextInPieces noneRead("zzzzzz");
    TextInChunks noneSource(noneRead, 3);
    EXPECT_EQ(nothing.Scan(noneSource).outcome, PassOutcome::TextNotFound);
}

}  // namespace
