#include "LiteralMatcher.h"
#include "StepByStepPass.h"
#include "SubstringFinder.h"
#include "TextTransform.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct Result {
    PassOutcome outcome;
    std::string text;  // the text the pass ends with
    std::size_t replacements;
};

Result Transform(const std::string& text, const std::string& find, const std::string& replacement,
                 ReplaceMode mode) {
    LiteralMatcher matcher(find, replacement);
    std::string replaced;
    const TransformResult result = TransformText(text, matcher, mode, replaced);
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
        // Every occurrence means every one: one replaced already stays, and the pass goes on.
        EdgeCase{"meets_replacement_after_one", "abc", "abd", "abc.abd.abc", kAll,
                 PassOutcome::FileProcessed, "abd.abd.abd", 2},
        EdgeCase{"all_found_meets_only_replacements", "abc", "abd", "abd.abd", kAll,
                 PassOutcome::NoReplacementNeeded, "abd.abd", 0},
        EdgeCase{"first_found_meets_replacement_first", "abc", "abd", "abd.abc", kFirst,
                 PassOutcome::NoReplacementNeeded, "abd.abc", 0},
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

// Needles cut from Russian text with markup, in lengths about the vector scan's blocks of 16 and
// 32 places and its rounds of two blocks.
const std::string kRussianLine =
    "<p>Абзац 7: текст страницы, общий для всех страниц шаблона.</p>\n"
    "<title>Наша студия: страница</title>\n<h1>Страница 12</h1>\n<p>Ещё текст.</p>\n";
constexpr std::size_t kNeedleLengths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 200};

// The text in a heap block of its own size, so that the address sanitizer catches any read
// past its end (a std::string has its terminating zero and often more room after it).
struct ExactText {
    explicit ExactText(const std::string& text) : bytes(text.begin(), text.end()) {}
    std::string_view View() const { return {bytes.data(), bytes.size()}; }
    std::vector<char> bytes;
};

// Text made of the needle's own bytes and a few others, with a copy of the needle wrong in one
// byte every so often: the needle's rarest bytes stand all over it, so that the search soon
// leaves memchr for the vector scan, and some candidates agree with the needle far into it.
std::string FalseStarts(std::mt19937& random, const std::string& needle, std::size_t length) {
    const std::string bytes = needle + "xyz#";
    std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1);
    std::uniform_int_distribution<std::size_t> wrongAt(0, needle.size() - 1);
    std::string text;
    while (text.size() < length) {
        if (text.size() % 150 < 2 && text.size() + needle.size() <= length) {
            std::string nearly = needle;
            nearly[wrongAt(random)] = '#';
            text += nearly;
        } else {
            text += bytes[pick(random)];
        }
    }
    return text;
}

TEST(SubstringFinder, FindsTheNeedleWhereverTheBlocksFall) {
    std::mt19937 random(5);
    for (const std::size_t n : kNeedleLengths) {
        const std::string needle = kRussianLine.substr(0, n);
        const SubstringFinder finder(needle);
        const std::string lead = FalseStarts(random, needle, 1500);
        for (std::size_t shift = 0; shift < 80; ++shift) {
            for (const std::size_t tail : {0, 1, 17}) {
                const std::string text = lead + FalseStarts(random, needle, shift) + needle +
                                         FalseStarts(random, needle, tail);
                const std::size_t place = text.size() - tail - n;
                const ExactText exact(text);
                std::vector<std::size_t> froms = {place - 1, place, place + 1};
                for (std::size_t from = 0; from < 64; ++from) {
                    froms.push_back(from);
                }
                for (const std::size_t from : froms) {
                    ASSERT_EQ(finder.Find(exact.View(), from), exact.View().find(needle, from))
                        << "length " << n << " shift " << shift << " tail " << tail << " from "
                        << from;
                }
            }
        }
    }
}

TEST(SubstringFinder, FindsFromEveryOffsetOfShortTexts) {
    // Texts with fewer places than a block, or a few blocks' worth, and texts too short for
    // the needle.
    std::mt19937 random(6);
    for (const std::size_t n : kNeedleLengths) {
        const std::string needle = kRussianLine.substr(0, n);
        const SubstringFinder finder(needle);
        for (std::size_t length = n - 1; length < n + 70; ++length) {
            std::string text = FalseStarts(random, needle, length - (length >= n ? n : 0));
            if (length >= n) {
                text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random),
                            needle);
            }
            const ExactText exact(text);
            for (std::size_t from = 0; from <= text.size() + 1; ++from) {
                ASSERT_EQ(finder.Find(exact.View(), from), exact.View().find(needle, from))
                    << "length " << n << " text '" << text << "' from " << from;
            }
        }
    }
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) {
        text += piece;
    }
    return text;
}

TEST(SubstringFinder, FindsWhatStdFindFindsAmongFalseStarts) {
    std::string page = "<html>\n<title>Наш архив: страница</title>\n<body>\n";
    for (int i = 0; i < 40; ++i) {
        page += "<p>Абзац " + std::to_string(i) +
                ": текст страницы, общий для всех страниц шаблона.</p>\n";
    }
    const struct {
        const char* name;
        std::string needle, text;
    } cases[] = {
        {"run_of_what_the_needle_starts_with", "aaab", std::string(3000, 'a')},
        // A needle of one byte value, so that both bytes looked for stand nearly everywhere.
        {"needle_of_one_byte", std::string(64, 'a'), Repeated(std::string(63, 'a') + "b", 60)},
        // Both bytes looked for stand at every period, and the needle fails only at its end.
        {"period_of_four", Repeated("aaab", 3) + "aaaa", Repeated("aaab", 1000)},
        {"period_of_two", Repeated("ab", 20) + "aa", Repeated("ab", 2000)},
        {"long_period", Repeated(std::string(40, 'a') + "b", 3) + "c",
         Repeated(std::string(40, 'a') + "b", 100)},
        {"russian_title", "<title>Наша студия: страница</title>", page},
        {"russian_paragraph", "<p>Абзац 7: текст страницы, общий для всех страниц сайта.</p>",
         page},
    };
    for (const auto& c : cases) {
        const SubstringFinder finder(c.needle);
        const std::size_t middle = c.text.size() / 2;
        for (const std::string& text :
             {c.text, c.text + c.needle,
              c.text.substr(0, middle) + c.needle + c.text.substr(middle)}) {
            const ExactText exact(text);
            std::vector<std::size_t> froms;
            for (std::size_t k = 0; k < 40; ++k) {
                froms.push_back(k);
                froms.push_back(text.size() - c.needle.size() - k);
                froms.push_back(middle + k);
            }
            for (const std::size_t from : froms) {
                ASSERT_EQ(finder.Find(exact.View(), from), exact.View().find(c.needle, from))
                    << c.name << " from " << from;
            }
        }
    }
}

}  // namespace
