#include "ChangedSpans.h"
#include "EditSequence.h"
#include "UnifiedDiff.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// The final text made again from the old one and the spans: what a diff of them shows.
std::string Rebuild(const std::string& old, const std::string& final,
                    const std::vector<ChangedSpans::Span>& spans) {
    std::string text;
    std::size_t at = 0;
    for (const ChangedSpans::Span& span : spans) {
        EXPECT_GE(span.oldPosition, at) << "spans overlap";
        EXPECT_GT(span.oldLength, 0u);
        text += old.substr(at, span.oldPosition - at);
        text += final.substr(span.newPosition, span.newLength);
        at = span.oldPosition + span.oldLength;
    }
    return text + old.substr(at);
}

// Over random texts and edits, some finding what the ones before put in, the spans followed
// edit by edit always turn the old text into the final one.
TEST(ChangedSpans, FollowSeveralEditsBackToTheOldText) {
    std::mt19937 random(22);
    const auto pick = [&random](const std::string& alphabet, int longest) {
        std::string text(std::uniform_int_distribution<int>(1, longest)(random), ' ');
        for (char& c : text) {
            c = alphabet[std::uniform_int_distribution<std::size_t>(0,
                                                                    alphabet.size() - 1)(random)];
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string old = pick("abc\n", 40);
        std::vector<Edit> edits;
        const int count = std::uniform_int_distribution<int>(1, 4)(random);
        for (int i = 0; i < count; ++i) {
            edits.push_back({pick("abc", 3), pick("abcd\n", 4)});
        }
        const ReplaceMode mode = round % 2 == 0 ? ReplaceMode::AllFound : ReplaceMode::FirstFound;
        EditSequence sequence(edits);
        std::vector<ReplacementMade> made;
        std::string final;
        const EditsResult result = sequence.Apply(
            old, mode, final, [&made](const ReplacementMade& one) { made.push_back(one); });
        if (result.replacements == 0) {
            continue;
        }
        ChangedSpans spans(old.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            const std::size_t count = result.edits[i].replacements;
            spans.Replace({made.begin() + next, made.begin() + next + count});
            next += count;
        }
        ASSERT_EQ(Rebuild(old, final, spans.Spans()), final)
            << "round " << round << ": " << testing::PrintToString(old);
    }
}

TEST(ChangedSpans, MergeAnEditMadeInsideTheTextOfAnEarlierOne) {
    // "a-b" → "xyz-b" (a → xyz), then "yz-" → "Q": one span covering both.
    ChangedSpans spans(3);
    spans.Replace({{0, 1, 3}});
    spans.Replace({{1, 3, 1}});
    const std::vector<ChangedSpans::Span> result = spans.Spans();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].oldPosition, 0u);
    EXPECT_EQ(result[0].oldLength, 2u);
    EXPECT_EQ(result[0].newPosition, 0u);
    EXPECT_EQ(result[0].newLength, 2u);
}

}  // namespace
