#include "CodePageLetters.h"

#include "IconvConversion.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#include <cerrno>

namespace {

// PCRE2's character tables as pcre2_maketables() lays them out (PCRE2 10.42): which part starts
// where, where each class bitmap starts among the classes, and the bits of a character type.
constexpr std::size_t kLowerCase = 0;
constexpr std::size_t kFlippedCase = 256;
constexpr std::size_t kClasses = 512;
constexpr std::size_t kTypes = kClasses + 320;
static_assert(kTypes + 256 == CodePageLetters::kPcre2TablesLength);

constexpr std::size_t kSpaceMap = 0;
constexpr std::size_t kHexDigitMap = 32;
constexpr std::size_t kDigitMap = 64;
constexpr std::size_t kUpperMap = 96;
constexpr std::size_t kLowerMap = 128;
constexpr std::size_t kWordMap = 160;
constexpr std::size_t kGraphMap = 192;
constexpr std::size_t kPrintMap = 224;
constexpr std::size_t kPunctMap = 256;
constexpr std::size_t kControlMap = 288;

constexpr unsigned char kSpaceType = 0x01;
constexpr unsigned char kLetterType = 0x02;
constexpr unsigned char kLowerLetterType = 0x04;
constexpr unsigned char kDigitType = 0x08;
constexpr unsigned char kWordType = 0x10;

constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);

// A locale of its own for the character classes, freed when it goes; the program's global
// locale stays as it was.
class CharacterLocale {
  public:
    explicit CharacterLocale(const char* name)
        : m_handle(::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {}
    ~CharacterLocale() {
        if (Valid()) {
            ::freelocale(m_handle);
        }
    }
    CharacterLocale(const CharacterLocale&) = delete;
    CharacterLocale& operator=(const CharacterLocale&) = delete;

    bool Valid() const { return m_handle != static_cast<locale_t>(nullptr); }
    locale_t Handle() const { return m_handle; }

  private:
    locale_t m_handle;
};

// What one byte of the code page stands for, read alone.
struct ByteReading {
    enum class Kind {
        Character,    // one character
        NoCharacter,  // none: the code page leaves the byte unused
        NotAlone,     // a part of a longer sequence, a shift of state, or several characters
    };
    Kind kind = Kind::NoCharacter;
    char32_t character = 0;
};

ByteReading ReadByte(const IconvConversion& toUtf32, unsigned char byte) {
    char in = static_cast<char>(byte);
    char* inAt = &in;
    std::size_t inLeft = 1;
    unsigned char out[16];
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    std::size_t done = ::iconv(toUtf32.Handle(), &inAt, &inLeft, &outAt, &outLeft);
    if (done != kIconvFailed) {
        // A converter may hold a letter back to see whether the next character combines with it.
        done = ::iconv(toUtf32.Handle(), nullptr, nullptr, &outAt, &outLeft);
    }
    const int cause = errno;
    ::iconv(toUtf32.Handle(), nullptr, nullptr, nullptr, nullptr);  // the next byte starts afresh
    if (done == kIconvFailed) {
        // EINVAL: the byte begins a sequence; E2BIG: it stands for several characters.
        return {cause == EILSEQ ? ByteReading::Kind::NoCharacter : ByteReading::Kind::NotAlone};
    }
    if (sizeof out - outLeft != 4) {
        return {ByteReading::Kind::NotAlone};
    }
    const char32_t character = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                               static_cast<char32_t>(out[2]) << 16 |
                               static_cast<char32_t>(out[3]) << 24;
    return {ByteReading::Kind::Character, character};
}

}  // namespace

std::optional<CodePageLetters> CodePageLetters::Of(const CString& codePage, CString& error) {
    // Names are taken as the pages' encoding takes them: iconv would read "//IGNORE" after a
    // name as leave to drop bytes.
    if (codePage.empty() || codePage.find('/') != CString::npos) {
        error = "неизвестная кодировка «" + codePage + "»";
        return std::nullopt;
    }
    const IconvConversion toUtf32("UTF-32LE", codePage);
    if (!toUtf32.Valid()) {
        error = toUtf32.Cause() == EINVAL ? "неизвестная кодировка «" + codePage + "»"
                                          : "кодировку «" + codePage + "» не удаётся открыть";
        return std::nullopt;
    }
    const CharacterLocale unicode("C.UTF-8");
    if (!unicode.Valid()) {
        error =
            "не удаётся узнать буквы кодировки «" + codePage + "»: в системе нет локали C.UTF-8";
        return std::nullopt;
    }

    std::array<std::optional<char32_t>, 256> characters;
    for (std::size_t byte = 0; byte < characters.size(); ++byte) {
        const ByteReading reading = ReadByte(toUtf32, static_cast<unsigned char>(byte));
        if (reading.kind == ByteReading::Kind::NotAlone) {
            error = "кодировка «" + codePage + "» не однобайтовая";
            return std::nullopt;
        }
        if (reading.kind == ByteReading::Kind::Character) {
            characters[byte] = reading.character;
        }
    }
    // The byte a character is written as in the code page: the first that stands for it.
    const auto byteOf = [&characters](wint_t character) -> std::optional<std::size_t> {
        for (std::size_t byte = 0; byte < characters.size(); ++byte) {
            if (characters[byte] == static_cast<char32_t>(character)) {
                return byte;
            }
        }
        return std::nullopt;
    };

    auto tables = std::make_shared<Tables>();
    auto& pcre2 = tables->pcre2;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        pcre2[kLowerCase + byte] = static_cast<unsigned char>(byte);
        pcre2[kFlippedCase + byte] = static_cast<unsigned char>(byte);
        tables->upper[byte] = static_cast<unsigned char>(byte);
    }
    const locale_t locale = unicode.Handle();
    for (std::size_t byte = 0; byte < 256; ++byte) {
        if (!characters[byte]) {
            continue;
        }
        const auto character = static_cast<wint_t>(*characters[byte]);
        const auto mark = [&pcre2, byte](std::size_t map, bool on) {
            if (on) {
                pcre2[kClasses + map + byte / 8] |= static_cast<unsigned char>(1u << (byte % 8));
            }
        };
        const bool space = ::iswspace_l(character, locale) != 0;
        const bool letter = ::iswalpha_l(character, locale) != 0;
        const bool lower = ::iswlower_l(character, locale) != 0;
        const bool digit = ::iswdigit_l(character, locale) != 0;
        const bool word = letter || digit || *characters[byte] == U'_';
        mark(kSpaceMap, space);
        mark(kHexDigitMap, ::iswxdigit_l(character, locale) != 0);
        mark(kDigitMap, digit);
        mark(kUpperMap, ::iswupper_l(character, locale) != 0);
        mark(kLowerMap, lower);
        mark(kWordMap, word);
        mark(kGraphMap, ::iswgraph_l(character, locale) != 0);
        mark(kPrintMap, ::iswprint_l(character, locale) != 0);
        mark(kPunctMap, ::iswpunct_l(character, locale) != 0);
        mark(kControlMap, ::iswcntrl_l(character, locale) != 0);
        pcre2[kTypes + byte] = static_cast<unsigned char>(
            (space ? kSpaceType : 0) | (letter ? kLetterType : 0) | (lower ? kLowerLetterType : 0) |
            (digit ? kDigitType : 0) | (word ? kWordType : 0));

        // A pair is found from its capital, at the byte the code page writes it as: one that has
        // no other capital form, whose small letter has no other small form, leads back to it
        // and is in the code page too.
        const wint_t small = ::towlower_l(character, locale);
        if (small == character || ::towupper_l(character, locale) != character ||
            ::towupper_l(small, locale) != character || ::towlower_l(small, locale) != small ||
            byteOf(character) != byte) {
            continue;
        }
        const std::optional<std::size_t> partner = byteOf(small);
        if (!partner) {
            continue;
        }
        pcre2[kLowerCase + byte] = static_cast<unsigned char>(*partner);
        pcre2[kFlippedCase + byte] = static_cast<unsigned char>(*partner);
        pcre2[kFlippedCase + *partner] = static_cast<unsigned char>(byte);
        tables->upper[*partner] = static_cast<unsigned char>(byte);
    }
    return CodePageLetters(std::move(tables));
}

bool CodePageLetters::IsWordByte(unsigned char byte) const {
    return (m_tables->pcre2[kTypes + byte] & kWordType) != 0;
}
