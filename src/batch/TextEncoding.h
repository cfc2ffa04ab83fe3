#pragma once

#include "CString.h"

#include <cstddef>
#include <optional>
#include <string_view>

// Re-encodes the run's texts for pages kept in another encoding than the terminal's, so that a
// title typed in the locale's encoding finds its bytes in a page stored, say, as Windows-1251.
class TextEncoding {
  public:
    // Prepares the conversion from the locale's encoding to `name`. Nothing, and `error` says
    // why, when the system knows no such encoding.
    static std::optional<TextEncoding> Open(const CString& name, CString& error);

    // `text` in the target encoding. Nothing, and `error` says where, when the text is not valid
    // in the locale's encoding or holds a character the target encoding cannot represent; the
    // conversion never drops or substitutes a character.
    std::optional<CString> Convert(std::string_view text, CString& error) const;

    // How many bytes of the text that `converted` was converted from give its first `length`
    // bytes: where a place in the converted text stands in the text as typed. Nothing when they
    // do not end a character.
    std::optional<std::size_t> TypedLength(std::string_view converted, std::size_t length) const;

    // The encoding of texts typed in this locale (from LANG, LC_ALL, LC_CTYPE).
    static CString LocaleEncoding();

  private:
    // Converts all of `text`: 0, -1 when the conversion cannot be opened, or the error number
    // iconv gave and, in `failedAt`, where in the text.
    static int ConvertAll(const CString& from, const CString& to, std::string_view text,
                          CString& result, std::size_t& failedAt);
    std::size_t CharacterLength(std::string_view text) const;

    TextEncoding(CString from, CString to) : m_from(std::move(from)), m_to(std::move(to)) {}

    CString m_from;
    CString m_to;
};
