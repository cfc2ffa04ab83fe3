#include "StepByStepPass.h"
#include "SubstringFinder.h"
#include "TextTransform.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct Result {
    PassOutcome outcome;
    std::string text;  // the text the pass ends with
    std::size_t replacements;
};

Result Transform(const std::string& text, const std::string& find, const std::string& replacement,
                 ReplaceMode mode) {
    ReplacementSearch search(find, replacement);
    std::string replaced;
    const TransformResult result = TransformText(text, search, replacement, mode, replaced);
    return {result.outcome, result.replacements > 0 ? replaced : text, result.replacements};
}

// "." stands for a byte that differs from all others in the case.
struct EdgeCase {
    const char* name;
    std::string find, replacement, text;
    ReplaceMode mode;
    PassOutcome outcome;
    std::string after;
    std::size_t replacements;
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr ReplaceMode kFirst = ReplaceMode::FirstFound;
constexpr ReplaceMode kAll = ReplaceMode::AllFound;

class PassEdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(PassEdgeCases, MatchTheStepByStepRules) {
    const EdgeCase& c = GetParam();
    const Result got = Transform(c.text, c.find, c.replacement, c.mode);
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.text, c.after);
    EXPECT_EQ(got.replacements, c.replacements);
    const StepByStepResult reference = StepByStepPass(c.text, c.find, c.replacement, c.mode);
    EXPECT_EQ(reference.outcome, c.outcome);
    EXPECT_EQ(reference.text, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PassEdgeCases,
    testing::Values(
        EdgeCase{"first_only", "abc", "xyz", "abc.abc", kFirst, PassOutcome::FileProcessed,
                 "xyz.abc", 1},
        EdgeCase{"all", "abc", "xyz", "abc.abc", kAll, PassOutcome::FileProcessed, "xyz.xyz", 2},
        EdgeCase{"all_adjacent_shorter", "abc", "x", "abcabc", kAll, PassOutcome::FileProcessed,
                 "xx", 2},
        EdgeCase{"inserted_text_not_searched_again", "a", "bab", "a.a.", kAll,
                 PassOutcome::FileProcessed, "bab.bab.", 2},
        EdgeCase{"replacement_where_find_begins", "abc", "abd", "abd.abc", kFirst,
                 PassOutcome::NoReplacementNeeded, "abd.abc", 0},
        EdgeCase{"meets_replacement_after_one", "abc", "abd", "abc.abd.abc", kAll,
                 PassOutcome::NoReplacementNeeded, "abd.abd.abc", 1},
        EdgeCase{"meets_replacement_inside_walk", "abc", "bcx", "abcx", kFirst,
                 PassOutcome::NoReplacementNeeded, "abcx", 0},
        EdgeCase{"shorter_replacement_ends_text", "abc", "ab", "..ab", kFirst,
                 PassOutcome::NoReplacementNeeded, "..ab", 0},
        EdgeCase{"longer_replacement_never_met", "abc", "abcd", "abc.abc", kFirst,
                 PassOutcome::FileProcessed, "abcd.abc", 1},
        EdgeCase{"case_counts", "ABC", "xyz", "abc", kAll, PassOutcome::TextNotFound, "abc", 0},
        EdgeCase{"empty_text", "abc", "xyz", "", kAll, PassOutcome::TextNotFound, "", 0},
        EdgeCase{"crlf_does_not_match_lf", "a\r\nb", "x", "a\nb", kAll, PassOutcome::TextNotFound,
                 "a\nb", 0},
        EdgeCase{"crlf_kept_through_rewrite", "b", "x", "a\r\nb\r\n", kAll,
                 PassOutcome::FileProcessed, "a\r\nx\r\n", 1},
        // Start positions run through the last byte: a one-byte text at the very end, or a
        // one-byte file, is found.
        EdgeCase{"last_byte_starts_an_occurrence", "d", "e", "abcd", kFirst,
                 PassOutcome::FileProcessed, "abce", 1},
        EdgeCase{"one_byte_file", "a", "b", "a", kAll, PassOutcome::FileProcessed, "b", 1},
        EdgeCase{"zero_bytes_are_text", std::string("\0b", 2), "x", std::string("a\0b\0b", 5), kAll,
                 PassOutcome::FileProcessed, "axx", 2},
        EdgeCase{"same_texts_need_no_replacement", "abc", "abc", "..abc", kAll,
                 PassOutcome::NoReplacementNeeded, "..abc", 0}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// Texts over a tiny alphabet, so that partial matches, overlaps and places reading as the
// replacement abound.
std::string RandomText(std::mt19937& random, std::size_t maxLength, int alphabet) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<int> letter(0, alphabet - 1);
    std::string text(length(random), 'a');
    for (char& c : text) {
        c = static_cast<char>('a' + letter(random));
    }
    return text;
}

// A replacement that the search can meet: as long as the text to find and differing in one
// byte, a prefix of it, or any other short text.
std::string RandomReplacement(std::mt19937& random, const std::string& find, int alphabet) {
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: {
            std::string r = find;
            r[std::uniform_int_distribution<std::size_t>(0, r.size() - 1)(random)] =
                static_cast<char>('a' + std::uniform_int_distribution<int>(0, alphabet)(random));
            return r;
        }
        case 1:
            return find.substr(0,
                               std::uniform_int_distribution<std::size_t>(1, find.size())(random));
        case 2:
            return find + RandomText(random, 2, alphabet);
        default: {
            std::string r = RandomText(random, 7, alphabet + 1);
            return r.empty() ? "a" : r;
        }
    }
}

// Plants the find and replacement texts in the text, and often puts the replacement at its end,
// where a shorter one can be met.
std::string PlantedText(std::mt19937& random, const std::string& find,
                        const std::string& replacement, int alphabet, std::size_t maxLength) {
    std::string text = RandomText(random, maxLength, alphabet);
    for (int k = std::uniform_int_distribution<int>(0, 3)(random); k > 0; --k) {
        const std::string& piece =
            std::uniform_int_distribution<int>(0, 1)(random) ? find : replacement;
        text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random), piece);
    }
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        text += replacement;
    }
    return text;
}

TEST(PassAgainstStepByStep, AgreesOnRandomTextsOverSmallAlphabets) {
    std::mt19937 random(20261216);
    int mismatches = 0;
    for (int round = 0; round < 200000 && mismatches < 5; ++round) {
        const int alphabet = 1 + round % 3;
        std::string find = RandomText(random, 6, alphabet);
        if (find.empty()) {
            find = "a";
        }
        const std::string replacement = RandomReplacement(random, find, alphabet);
        const std::string text = PlantedText(random, find, replacement, alphabet, 40);
        const ReplaceMode mode = round % 2 ? kAll : kFirst;
        const StepByStepResult expected = StepByStepPass(text, find, replacement, mode);
        const Result got = Transform(text, find, replacement, mode);
        if (got.outcome != expected.outcome || got.text != expected.text ||
            got.replacements != static_cast<std::size_t>(expected.rewrites)) {
            ++mismatches;
            ADD_FAILURE() << "find '" << find << "' replacement '" << replacement << "' text '"
                          << text << "' mode " << (mode == kAll ? "all" : "first");
        }
    }
}

TEST(PassAgainstStepByStep, AgreesOnLongTextsWithLongTexts) {
    // Long runs of one byte and long texts to find: the inputs on which a naive search costs
    // the length of the text times the length of the text to find.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(2, 60)(random);
        const std::string find = std::string(n - 1, 'a') + "c";
        const std::string replacement = round % 3 == 0   ? std::string(n - 1, 'a') + "b"
                                        : round % 3 == 1 ? std::string(n - 2, 'a') + "b"
                                                         : "b" + std::string(n - 1, 'a');
        std::string text(std::uniform_int_distribution<std::size_t>(0, 3000)(random), 'a');
        for (int k = std::uniform_int_distribution<int>(0, 6)(random); k > 0; --k) {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, text.size())(random);
            text.insert(at, std::uniform_int_distribution<int>(0, 2)(random) == 0 ? replacement
                            : std::uniform_int_distribution<int>(0, 1)(random)    ? find
                                                                                  : "c");
        }
        for (const ReplaceMode mode : {kFirst, kAll}) {
            const StepByStepResult expected = StepByStepPass(text, find, replacement, mode);
            const Result got = Transform(text, find, replacement, mode);
            ASSERT_EQ(got.outcome, expected.outcome) << "round " << round;
            ASSERT_EQ(got.text, expected.text) << "round " << round;
        }
    }
}

TEST(SubstringFinder, FindsWhatStdFindFinds) {
    std::mt19937 random(11);
    for (int round = 0; round < 50000; ++round) {
        const int alphabet = 1 + round % 4;
        std::string needle = RandomText(random, round % 50 == 0 ? 200 : 8, alphabet);
        if (needle.empty()) {
            needle = "b";
        }
        const std::string text = PlantedText(random, needle, needle, alphabet, 300);
        const SubstringFinder finder(needle);
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        ASSERT_EQ(finder.Find(text, from), text.find(needle, from))
            << "needle '" << needle << "' text '" << text << "' from " << from;
    }
}

}  // namespace
