/*
 * Checks the conversion of text typed in the locale's encoding into a page's encoding, and the way
 * back from a place in the result. The fixture sets a UTF-8 locale before each test, since the
 * expected bytes, error positions and typed lengths depend on it. Each test opens an encoding by
 * name, then converts with it, and a refusal leaves its reason in the shared error string.
 */
#include "TextEncoding.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

// The tests type their texts in UTF-8, as a terminal of this system does.
class TextEncodingTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        // A fatal failure here keeps the test body from running under another locale.
        ASSERT_EQ(TextEncoding::LocaleEncoding(), "UTF-8");
    }
    void TearDown() override { ::unsetenv("LC_ALL"); }
};

TEST_F(TextEncodingTest, ConvertsTypedTextsIntoThePagesEncoding) {
    struct Case {
        const char* encoding;
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"windows-1251", "Наша студия", "\xCD\xE0\xF8\xE0 \xF1\xF2\xF3\xE4\xE8\xFF"},
        {"CP1251", "«Ё»", "\xAB\xA8\xBB"},
        {"koi8-r", "Привет", "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {"UTF-16LE", "Я", "\x2F\x04"},
        {"windows-1251", "<title>\r\n", "<title>\r\n"},
    };
    for (const Case& c : cases) {
        CString error;
        const auto encoding = TextEncoding::Open(c.encoding, error);
        ASSERT_TRUE(encoding) << c.encoding << ": " << error;
        EXPECT_EQ(encoding->Convert(c.text, error), c.bytes) << c.encoding << ": " << error;
    }
}

TEST_F(TextEncodingTest, RefusesWhatItCannotConvertExactly) {
    CString error;
    EXPECT_FALSE(TextEncoding::Open("no-such-encoding", error));
    EXPECT_NE(error.find("неизвестная кодировка «no-such-encoding»"), std::string::npos);
    // A suffix would let the conversion change or drop characters.
    EXPECT_FALSE(TextEncoding::Open("windows-1251//TRANSLIT", error));
    EXPECT_FALSE(TextEncoding::Open("", error));

    const auto cp1251 = TextEncoding::Open("windows-1251", error);
    ASSERT_TRUE(cp1251);
    // The euro sign exists in windows-1251, so the error must name the check mark, not the first
    // non-ASCII character.
    EXPECT_FALSE(cp1251->Convert("Цена: 5 €uro ✓", error));
    EXPECT_NE(error.find("символа «✓» нет в кодировке «windows-1251»"), std::string::npos) << error;
    // Bytes are counted from 1: a and b are 1 and 2, and \xFF, which UTF-8 never uses, is 3.
    EXPECT_FALSE(cp1251->Convert("ab\xFF", error));
    EXPECT_NE(error.find("байт 3 текста неверен в кодировке локали «UTF-8»"), std::string::npos)
        << error;
    EXPECT_FALSE(cp1251->Convert("ab\xD0", error)) << "a character cut short";
}

// A place in the converted text, told in the text as typed: a letter of windows-1251 is one byte,
// typed in UTF-8 two.
TEST_F(TextEncodingTest, TellsAPlaceInTheTextAsTyped) {
    CString error;
    const auto cp1251 = TextEncoding::Open("windows-1251", error);
    ASSERT_TRUE(cp1251);
    const auto converted = cp1251->Convert("Цена (", error);
    ASSERT_TRUE(converted);
    EXPECT_EQ(cp1251->TypedLength(*converted, 0), 0u);
    EXPECT_EQ(cp1251->TypedLength(*converted, 3), 6u);
    // Four Cyrillic letters take 8 bytes in UTF-8, the space and bracket one each: 10.
    EXPECT_EQ(cp1251->TypedLength(*converted, 6), 10u);
    const auto utf16 = TextEncoding::Open("UTF-16LE", error);
    ASSERT_TRUE(utf16);
    EXPECT_FALSE(utf16->TypedLength(*utf16->Convert("Я", error), 1)) << "half a character";
}

}  // namespace
