#include "MakeMatcher.h"
#include "MatcherRun.h"
#include "TextTransform.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr auto kExact = MatchOptions::LineBreaks::Exact;
constexpr auto kAny = MatchOptions::LineBreaks::Any;

MatchOptions Literal(MatchOptions::LineBreaks lineBreaks, bool ignoreCase = false,
                     bool wholeWord = false) {
    MatchOptions options;
    options.lineBreaks = lineBreaks;
    options.ignoreCase = ignoreCase;
    options.wholeWord = wholeWord;
    return options;
}

struct VariantCase {
    const char* name;
    std::string find;
    std::string replace;
    MatchOptions options;
    std::string text;
    std::string first;  // the text after a first-found pass
    std::string all;    // and after an all-found pass
    std::optional<MatchRefusal> refusal = std::nullopt;
};

void PrintTo(const VariantCase& c, std::ostream* out) {
    *out << c.name;
}

class Variants : public testing::TestWithParam<VariantCase> {};

// Each case's result over the whole text, and the same however the text is cut into windows.
TEST_P(Variants, GiveTheirResultWholeAndInEveryPieceSize) {
    const VariantCase& c = GetParam();
    auto made = MakeMatcher(c.find, c.replace, c.options);
    ASSERT_TRUE(std::holds_alternative<EditMatcher>(made));
    Matcher& matcher = *std::get<EditMatcher>(made);
    const MatcherRun first = RunMatcher(matcher, c.text, false);
    const MatcherRun all = RunMatcher(matcher, c.text, true);
    EXPECT_EQ(first.text, c.first);
    EXPECT_EQ(all.text, c.all);
    EXPECT_EQ(all.refusal, c.refusal);
    for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        ASSERT_EQ(RunMatcher(matcher, c.text, false, piece), first);
        ASSERT_EQ(RunMatcher(matcher, c.text, true, piece), all);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Variants,
    testing::Values(
        // The replacement met as it reads, byte for byte, ends a first-found pass and is left
        // alone by an all-found one; another case of it is an occurrence.
        VariantCase{"case_met_before_replaced", "Наша Студия", "наша студия", Literal(kExact, true),
                    "наша студия, НАША СТУДИЯ", "наша студия, НАША СТУДИЯ",
                    "наша студия, наша студия"},
        VariantCase{"case_replaced_before_met", "Наша Студия", "наша студия", Literal(kExact, true),
                    "НАША СТУДИЯ, наша студия", "наша студия, наша студия",
                    "наша студия, наша студия"},
        VariantCase{"case_keeps_exact_breaks", "A\nB", "c", Literal(kExact, true), "a\r\nb a\nb",
                    "a\r\nb c", "a\r\nb c"},
        VariantCase{"whole_words", "cat", "dog", Literal(kExact, false, true),
                    "concat cat_ кот.cat cat.", "concat cat_ кот.dog cat.",
                    "concat cat_ кот.dog dog."},
        VariantCase{"whole_words_meet_the_replacement_as_a_word", "cat", "dog",
                    Literal(kExact, false, true), "hotdog cat dog cat", "hotdog dog dog cat",
                    "hotdog dog dog dog"},
        // A line break of the text matches any one line break, and the replacement's are written
        // as the occurrence's.
        VariantCase{"crlf_page", "<p>one</p>\n<p>two</p>", "<p>1</p>\n<p>2</p>", Literal(kAny),
                    "<p>one</p>\r\n<p>two</p>\r\n", "<p>1</p>\r\n<p>2</p>\r\n",
                    "<p>1</p>\r\n<p>2</p>\r\n"},
        VariantCase{"cr_page_and_lf_page", "a\r\nb", "c\nd\r\ne", Literal(kAny), "a\rb a\nb",
                    "c\rd\re a\nb", "c\rd\re c\nd\ne"},
        VariantCase{"no_half_of_a_crlf", "\nb", "\nc", Literal(kAny), "a\r\nb", "a\r\nc", "a\r\nc"},
        VariantCase{"two_breaks_are_no_crlf", "a\n\nb", "x", Literal(kAny), "a\r\nb a\r\rb",
                    "a\r\nb x", "a\r\nb x"},
        VariantCase{"mixed_breaks_leave_the_page", "a\nb\nc", "x", Literal(kAny),
                    "a\nb\nc a\r\nb\nc", "x a\r\nb\nc", "a\nb\nc a\r\nb\nc",
                    MatchRefusal::MixedLineBreaks},
        VariantCase{"replacement_met_with_the_pages_breaks", "a\nb", "c\nd", Literal(kAny),
                    "c\r\nd a\r\nb", "c\r\nd a\r\nb", "c\r\nd c\r\nd"},
        VariantCase{"replacement_with_mixed_breaks_is_not_met", "a\nb\nc", "x\ny\nz", Literal(kAny),
                    "x\r\ny\nz a\nb\nc", "x\r\ny\nz x\ny\nz", "x\r\ny\nz x\ny\nz"},
        // A replacement with line breaks for a text without: the page's first line break before
        // the occurrence, LF before any.
        VariantCase{"breaks_of_the_page_before", "x", "1\n2", Literal(kAny), "x a\r\nx\nx",
                    "1\n2 a\r\nx\nx", "1\n2 a\r\n1\r\n2\n1\r\n2"},
        VariantCase{"a_cr_ending_a_window_waits_for_its_lf", "x", "1\r2", Literal(kAny, true),
                    "a\r\nX", "a\r\n1\r\n2", "a\r\n1\r\n2"},
        // Line breaks alone are matched as bytes: the text need not be UTF-8.
        VariantCase{"breaks_alone_take_any_bytes", "\xff\nx", "y", Literal(kAny), "\xff\r\nx", "y",
                    "y"}));

TEST(Variants, CaseAndWordsNeedTheTextToFindInUtf8) {
    auto made = MakeMatcher("ab\xd0", "x", Literal(kExact, true));
    ASSERT_TRUE(std::holds_alternative<MatcherError>(made));
    const MatcherError& error = std::get<MatcherError>(made);
    EXPECT_EQ(error.offset, 2);
    EXPECT_FALSE(error.inReplacement);
    EXPECT_EQ(error.message,
              "Текст для поиска не в UTF-8 (позиция 3): без учёта регистра и целыми словами ищется "
              "только текст в UTF-8.");
    // An overlong form, a surrogate, a code point past U+10FFFF, a byte no character starts with.
    for (const char* text : {"я\xc0\xaf", "я\xed\xa0\x80", "я\xf4\x90\x80\x80", "я\x80"}) {
        auto bad = MakeMatcher(text, "x", Literal(kExact, false, true));
        ASSERT_TRUE(std::holds_alternative<MatcherError>(bad)) << text;
        EXPECT_EQ(std::get<MatcherError>(bad).offset, 2) << text;
    }
}

// Texts too long for a PCRE2 pattern are refused as such, the text to find or the replacement.
TEST(Variants, TextsTooLongForAPatternAreRefused) {
    const std::string longText(40'000, 'a');
    for (const bool inReplacement : {false, true}) {
        auto made = MakeMatcher(inReplacement ? "b" : longText, inReplacement ? longText : "b",
                                Literal(kAny, true));
        ASSERT_TRUE(std::holds_alternative<MatcherError>(made));
        const MatcherError& error = std::get<MatcherError>(made);
        EXPECT_EQ(error.inReplacement, inReplacement);
        EXPECT_NE(error.message.find("слишком велик"), std::string::npos) << error.message;
    }
}

// A text without line breaks is the same text whatever the line-break choice, and is never
// refused for its length, which a text turned into a pattern could be.
TEST(Variants, ALongTextWithoutLineBreaksIsFoundWhateverTheLineBreakChoice) {
    const std::string find(200'000, 'a');
    auto made = MakeMatcher(find, "b", Literal(kAny));
    ASSERT_TRUE(std::holds_alternative<EditMatcher>(made));
    std::string replaced;
    const TransformResult result = TransformText("x" + find + "x", *std::get<EditMatcher>(made),
                                                 ReplaceMode::AllFound, replaced);
    EXPECT_EQ(result.replacements, 1U);
    EXPECT_EQ(replaced, "xbx");
}

// `utf8` in the bytes of `codePage`.
std::string InCodePage(const char* codePage, std::string_view utf8) {
    const iconv_t opened = ::iconv_open(codePage, "UTF-8");
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("no conversion to ") + codePage);
    }
    const std::unique_ptr<void, int (*)(iconv_t)> conversion(opened, &::iconv_close);
    std::string in(utf8);
    std::string out(in.size(), '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    if (::iconv(conversion.get(), &inAt, &inLeft, &outAt, &outLeft) ==
        static_cast<std::size_t>(-1)) {
        throw std::runtime_error("not in the code page: " + in);
    }
    out.resize(out.size() - outLeft);
    return out;
}

// Pages kept in a single-byte code page are matched by its letters: case, letters and words, for
// literal texts and patterns alike, whole and in pieces.
TEST(Variants, CodePagePagesAreMatchedByTheCodePagesLetters) {
    struct Case {
        bool pattern;
        bool ignoreCase;
        bool wholeWord;
        const char* find;
        const char* replace;
        const char* text;
        const char* all;
    };
    const std::vector<Case> cases = {
        {false, true, false, "Наша Студия", "наша студия", "НАША СТУДИЯ, наша студия, Ёж",
         "наша студия, наша студия, Ёж"},
        {false, false, true, "кот", "кошка", "кот скот котёнок кот.", "кошка скот котёнок кошка."},
        {true, true, false, "студи[яю]", "S", "СТУДИЯ студию стадию", "S S стадию"},
        {true, false, false, "\\b\\w+ё\\b", "<$0>", "ёж Ёлка моё", "ёж Ёлка <моё>"},
    };
    for (const char* codePage : {"CP1251", "KOI8-R"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(codePage) + ": " + c.find);
            MatchOptions options = Literal(kExact, c.ignoreCase, c.wholeWord);
            options.kind = c.pattern ? MatchOptions::Kind::Pattern : MatchOptions::Kind::Literal;
            options.codePage = codePage;
            auto made =
                MakeMatcher(InCodePage(codePage, c.find), InCodePage(codePage, c.replace), options);
            ASSERT_TRUE(std::holds_alternative<EditMatcher>(made));
            Matcher& matcher = *std::get<EditMatcher>(made);
            const std::string text = InCodePage(codePage, c.text);
            const MatcherRun all = RunMatcher(matcher, text, true);
            EXPECT_EQ(all.text, InCodePage(codePage, c.all));
            for (std::size_t piece = 1; piece <= text.size(); ++piece) {
                ASSERT_EQ(RunMatcher(matcher, text, true, piece), all) << "pieces of " << piece;
            }
        }
    }
    MatchOptions unknown = Literal(kExact, true);
    unknown.codePage = "NO-SUCH-PAGE";
    auto refused = MakeMatcher("a", "b", unknown);
    ASSERT_TRUE(std::holds_alternative<MatcherError>(refused));
    EXPECT_FALSE(std::get<MatcherError>(refused).message.empty());
}

}  // namespace
