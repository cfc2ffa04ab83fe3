#pragma once

#include "CString.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

// The letters of a single-byte code page: each byte's other case, and which bytes are letters,
// digits and word bytes, as Unicode says of the character the byte stands for. Pages kept in such
// a code page are matched ignoring case and by whole words through these, by the code page's own
// letters rather than ASCII's alone.
//
// Two bytes are each other's case only when each is the other's: a letter whose other case the
// code page lacks, or whose other case goes back to a third letter (µ and the Greek Μ, whose small
// letter is μ; the Turkish ı and I), keeps its own. A caseless match compares lower cases and
// flips case, and both must agree on every pair.
class CodePageLetters {
  public:
    // The PCRE2 character tables' size: lower case, flipped case, ten class bitmaps of 32
    // bytes, character types.
    static constexpr std::size_t kPcre2TablesLength = 256 + 256 + 320 + 256;

    // Nothing, and `error` says why in Russian (for the user), when iconv knows no such code
    // page or it is not single-byte (a byte that stands for no character is fine: it is no
    // letter).
    static std::optional<CodePageLetters> Of(const CString& codePage, CString& error);

    // PCRE2's tables begin with the lower case of each byte.
    unsigned char Lower(unsigned char byte) const { return m_tables->pcre2[byte]; }
    unsigned char Upper(unsigned char byte) const { return m_tables->upper[byte]; }
    // A letter, a digit or '_'.
    bool IsWordByte(unsigned char byte) const;

    // PCRE2's character tables for this code page, laid out as pcre2_maketables() makes them
    // (lower case, flipped case, class bitmaps, character types), to hand to
    // pcre2_set_character_tables. A pattern compiled with them keeps their address; copies of
    // this object share them, so they last as long as any copy does.
    const unsigned char* Pcre2Tables() const { return m_tables->pcre2.data(); }

  private:
    struct Tables {
        std::array<unsigned char, kPcre2TablesLength> pcre2{};
        std::array<unsigned char, 256> upper{};
    };

    explicit CodePageLetters(std::shared_ptr<const Tables> tables) : m_tables(std::move(tables)) {}

    std::shared_ptr<const Tables> m_tables;  // never null
};
