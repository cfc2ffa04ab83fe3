#include "CodePageLetters.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <iconv.h>
#include <pcre2.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// PCRE2's layout: lower case, flipped case, ten class bitmaps of 32 bytes, character types.
constexpr std::size_t kFlippedCase = 256;
constexpr std::size_t kClasses = 512;
constexpr std::size_t kWordMap = 160;
constexpr std::size_t kTypes = 832;
constexpr unsigned char kWordType = 0x10;

std::optional<CodePageLetters> LettersOf(const char* codePage) {
    CString error;
    std::optional<CodePageLetters> letters = CodePageLetters::Of(codePage, error);
    EXPECT_TRUE(letters) << codePage << ": " << error;
    return letters;
}

// `utf8` in the code page's bytes.
std::string Encode(std::string_view utf8, const char* codePage) {
    const iconv_t opened = ::iconv_open(codePage, "UTF-8");
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no conversion to " << codePage;
        return {};
    }
    const std::unique_ptr<void, int (*)(iconv_t)> conversion(opened, &::iconv_close);
    std::string text(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = text.data();
    std::size_t outLeft = text.size();
    EXPECT_NE(::iconv(conversion.get(), &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1))
        << utf8 << " in " << codePage;
    text.resize(text.size() - outLeft);
    return text;
}

// Each byte's cases and whether it is a word byte, and the PCRE2 tables saying the same: the
// Cyrillic letters of three code pages (Ё apart from the others in each), Latin, a digit,
// punctuation, bytes that stand for no letter or no character, and letters whose other case
// goes back to another letter, which keep their own.
TEST(CodePageLetters, CasesAndWordBytesAreTheCodePagesOwn) {
    struct Case {
        const char* codePage;
        const char* what;
        unsigned char byte;
        unsigned char lower;
        unsigned char upper;
        bool word;
    };
    const Case cases[] = {
        {"CP1251", "Ё", 0xA8, 0xB8, 0xA8, true},
        {"CP1251", "ё", 0xB8, 0xB8, 0xA8, true},
        {"CP1251", "Я", 0xDF, 0xFF, 0xDF, true},
        {"CP1251", "я", 0xFF, 0xFF, 0xDF, true},
        {"CP1251", "Q", 'Q', 'q', 'Q', true},
        {"CP1251", "q", 'q', 'q', 'Q', true},
        {"CP1251", "7", '7', '7', '7', true},
        {"CP1251", "_", '_', '_', '_', true},
        {"CP1251", ",", ',', ',', ',', false},
        {"CP1251", "«", 0xAB, 0xAB, 0xAB, false},
        {"CP1251", "№", 0xB9, 0xB9, 0xB9, false},
        {"CP1251", "no-break space", 0xA0, 0xA0, 0xA0, false},
        {"CP1251", "no character", 0x98, 0x98, 0x98, false},
        {"CP1251", "µ, whose capital is not in it", 0xB5, 0xB5, 0xB5, true},
        {"KOI8-R", "Ё", 0xB3, 0xA3, 0xB3, true},
        {"KOI8-R", "ё", 0xA3, 0xA3, 0xB3, true},
        {"KOI8-R", "Я", 0xF1, 0xD1, 0xF1, true},
        {"KOI8-R", "я", 0xD1, 0xD1, 0xF1, true},
        {"KOI8-R", "box drawing", 0x80, 0x80, 0x80, false},
        {"ISO-8859-5", "Ё", 0xA1, 0xF1, 0xA1, true},
        {"ISO-8859-5", "ё", 0xF1, 0xF1, 0xA1, true},
        {"ISO-8859-5", "Я", 0xCF, 0xEF, 0xCF, true},
        {"ISO-8859-5", "я", 0xEF, 0xEF, 0xCF, true},
        {"ISO-8859-5", "№", 0xF0, 0xF0, 0xF0, false},
        {"ISO-8859-5", "soft hyphen", 0xAD, 0xAD, 0xAD, false},
        {"CP1253", "µ, whose capital Μ has the small μ", 0xB5, 0xB5, 0xB5, true},
        {"CP1253", "Μ", 0xCC, 0xEC, 0xCC, true},
        {"CP1253", "μ", 0xEC, 0xEC, 0xCC, true},
        {"CP1254", "ı, whose capital I has the small i", 0xFD, 0xFD, 0xFD, true},
        {"CP1254", "İ, whose small i has the capital I", 0xDD, 0xDD, 0xDD, true},
        {"CP1254", "I", 'I', 'i', 'I', true},
        {"CP1254", "i", 'i', 'i', 'I', true},
        // Converters that hold a letter back to see whether a mark combining with it follows.
        {"CP1258", "Ă", 0xC3, 0xE3, 0xC3, true},
        {"CP1258", "ă", 0xE3, 0xE3, 0xC3, true},
        {"CP1255", "א", 0xE0, 0xE0, 0xE0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.what);
        const std::optional<CodePageLetters> letters = LettersOf(c.codePage);
        ASSERT_TRUE(letters);
        EXPECT_EQ(letters->Lower(c.byte), c.lower);
        EXPECT_EQ(letters->Upper(c.byte), c.upper);
        EXPECT_EQ(letters->IsWordByte(c.byte), c.word);
        const unsigned char* tables = letters->Pcre2Tables();
        EXPECT_EQ(tables[c.byte], c.lower);
        EXPECT_EQ(tables[kFlippedCase + c.byte], c.lower != c.byte ? c.lower : c.upper);
        EXPECT_EQ((tables[kTypes + c.byte] & kWordType) != 0, c.word);
        EXPECT_EQ((tables[kClasses + kWordMap + c.byte / 8] >> (c.byte % 8) & 1) != 0, c.word);
    }
}

// What iconv knows no single-byte code page by is refused, saying why.
TEST(CodePageLetters, RefusesWhatIsNoSingleByteCodePage) {
    struct Case {
        const char* codePage;
        const char* error;
    };
    const Case cases[] = {
        {"NO-SUCH-PAGE", "неизвестная кодировка «NO-SUCH-PAGE»"},
        {"CP1251//IGNORE", "неизвестная кодировка «CP1251//IGNORE»"},
        // A byte that begins a longer sequence, a byte that shifts state and stands for no
        // character, a byte that stands for several characters.
        {"UTF-8", "кодировка «UTF-8» не однобайтовая"},
        {"IBM930", "кодировка «IBM930» не однобайтовая"},
        {"TSCII", "кодировка «TSCII» не однобайтовая"},
    };
    for (const Case& c : cases) {
        CString error;
        EXPECT_FALSE(CodePageLetters::Of(c.codePage, error)) << c.codePage;
        EXPECT_EQ(error, c.error);
    }
}

// Bytes 0..127 of a code page that keeps ASCII there are classed exactly as PCRE2 classes them
// in the "C" locale, so that a pattern's ASCII means the same in every code page.
TEST(CodePageLetters, AsciiIsClassedAsPcre2ClassesIt) {
    const std::unique_ptr<const unsigned char, void (*)(const unsigned char*)> c(
        pcre2_maketables(nullptr),
        [](const unsigned char* tables) { pcre2_maketables_free(nullptr, tables); });
    ASSERT_NE(c, nullptr);
    for (const char* codePage : {"CP1251", "KOI8-R", "ISO-8859-5"}) {
        const std::optional<CodePageLetters> letters = LettersOf(codePage);
        ASSERT_TRUE(letters);
        const unsigned char* tables = letters->Pcre2Tables();
        for (std::size_t part : {std::size_t{0}, kFlippedCase, kTypes}) {
            for (std::size_t byte = 0; byte < 128; ++byte) {
                EXPECT_EQ(tables[part + byte], c.get()[part + byte])
                    << codePage << ", byte " << byte << " at " << part;
            }
        }
        // The first 16 bytes of each class bitmap hold bytes 0..127.
        for (std::size_t map = 0; map < 320; map += 32) {
            for (std::size_t at = map; at < map + 16; ++at) {
                EXPECT_EQ(tables[kClasses + at], c.get()[kClasses + at])
                    << codePage << ", class map " << map / 32 << ", bytes from " << (at - map) * 8;
            }
        }
    }
}

using Pattern = std::unique_ptr<pcre2_code, void (*)(pcre2_code*)>;

// `pattern` compiled caseless with `tables`, by the JIT too where PCRE2 has it.
Pattern Compile(const std::string& pattern, const unsigned char* tables) {
    const std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_character_tables(context.get(), tables);
    int error = 0;
    PCRE2_SIZE offset = 0;
    Pattern code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_CASELESS, &error, &offset, context.get()),
                 &pcre2_code_free);
    EXPECT_NE(code, nullptr) << "error " << error << " at " << offset;
    if (code) {
        pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    }
    return code;
}

// Where `code` first matches `subject`, the interpreter and the JIT agreeing.
std::optional<std::size_t> FirstMatch(const Pattern& code, const std::string& subject) {
    std::optional<std::size_t> found[2];
    for (std::uint32_t options : {std::uint32_t{PCRE2_NO_JIT}, std::uint32_t{0}}) {
        const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
            pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
        const int result = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                       subject.size(), 0, options, data.get(), nullptr);
        EXPECT_TRUE(result > 0 || result == PCRE2_ERROR_NOMATCH) << result;
        found[options == 0] =
            result > 0 ? std::optional<std::size_t>(pcre2_get_ovector_pointer(data.get())[0])
                       : std::nullopt;
    }
    EXPECT_EQ(found[0], found[1]) << "the interpreter and the JIT differ";
    return found[0];
}

// PCRE2 with the code page's tables ignores its letters' case and finds its words whole. A
// compiled pattern keeps the tables' address, and a copy of a pattern keeps it too, so a copy of
// the letters kept beside it hands out the same tables.
TEST(CodePageLetters, Pcre2MatchesByTheCodePagesLetters) {
    for (const char* codePage : {"CP1251", "KOI8-R", "ISO-8859-5"}) {
        SCOPED_TRACE(codePage);
        const auto bytes = [codePage](std::string_view utf8) { return Encode(utf8, codePage); };
        const std::optional<CodePageLetters> letters = LettersOf(codePage);
        ASSERT_TRUE(letters);
        EXPECT_EQ(CodePageLetters(*letters).Pcre2Tables(), letters->Pcre2Tables());
        const Pattern studio = Compile(bytes("наша студия: ёлка"), letters->Pcre2Tables());
        const Pattern word = Compile(bytes("\\bслово\\b"), letters->Pcre2Tables());
        ASSERT_TRUE(studio && word);
        EXPECT_EQ(FirstMatch(studio, bytes("НАША СТУДИЯ: ЁЛКА")), 0u);
        EXPECT_EQ(FirstMatch(studio, bytes("Наша Студия: Ёлка")), 0u);
        EXPECT_EQ(FirstMatch(studio, bytes("наша студия: елка")), std::nullopt);
        EXPECT_EQ(FirstMatch(word, bytes("Это Слово.")), 4u);
        EXPECT_EQ(FirstMatch(word, bytes("(СЛОВО)")), 1u);
        EXPECT_EQ(FirstMatch(word, bytes("пословно, словом, слово_1, слово2")), std::nullopt);
    }
}

}  // namespace
