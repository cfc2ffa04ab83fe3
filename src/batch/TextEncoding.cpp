#include "TextEncoding.h"

#include "IconvConversion.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <memory>

CString TextEncoding::LocaleEncoding() {
    // A locale object of its own, so that the program's global locale stays as it was.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return "ANSI_X3.4-1968";
    }
    CString codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
}

std::optional<TextEncoding> TextEncoding::Open(const CString& name, CString& error) {
    // iconv reads "//TRANSLIT" or "//IGNORE" after a name as leave to alter or drop
    // characters; the texts must reach the pages exactly or not at all.
    if (name.empty() || name.find('/') != CString::npos) {
        error = "неизвестная кодировка «" + name + "»";
        return std::nullopt;
    }
    TextEncoding encoding(LocaleEncoding(), name);
    const IconvConversion probe(encoding.m_to, encoding.m_from);
    if (!probe.Valid()) {
        error = errno == EINVAL ? "неизвестная кодировка «" + name + "»"
                                : "кодировку «" + name + "» не удаётся открыть";
        return std::nullopt;
    }
    return encoding;
}

std::optional<CString> TextEncoding::Convert(std::string_view text, CString& error) const {
    CString result;
    std::size_t failedAt = 0;
    const int cause = ConvertAll(m_from, m_to, text, result, failedAt);
    if (cause == 0) {
        return result;
    }
    if (cause != EILSEQ && cause != EINVAL) {
        error = "кодировку «" + m_to + "» не удаётся открыть";
        return std::nullopt;
    }
    // iconv tells an invalid input byte and an unrepresentable character the same way; a
    // conversion into UTF-32, which represents every character, tells them apart.
    CString wide;
    std::size_t invalidAt = 0;
    if (ConvertAll(m_from, "UTF-32LE", text, wide, invalidAt) != 0) {
        error = "байт " + std::to_string(invalidAt + 1) + " текста неверен в кодировке локали «" +
                m_from + "»";
        return std::nullopt;
    }
    error = "символа «" + CString(text.substr(failedAt, CharacterLength(text.substr(failedAt)))) +
            "» нет в кодировке «" + m_to + "»";
    return std::nullopt;
}

std::optional<std::size_t> TextEncoding::TypedLength(std::string_view converted,
                                                     std::size_t length) const {
    CString typed;
    std::size_t failedAt = 0;
    if (ConvertAll(m_to, m_from, converted.substr(0, length), typed, failedAt) != 0) {
        return std::nullopt;
    }
    return typed.size();
}

// The length in bytes of the first character of `text`, in the locale's encoding.
std::size_t TextEncoding::CharacterLength(std::string_view text) const {
    const IconvConversion converter("UTF-32LE", m_from);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char wide[4];
    char* out = wide;
    std::size_t outLeft = sizeof wide;
    ::iconv(converter.Handle(), &in, &inLeft, &out, &outLeft);
    return std::max<std::size_t>(1, text.size() - inLeft);
}

int TextEncoding::ConvertAll(const CString& from, const CString& to, std::string_view text,
                             CString& result, std::size_t& failedAt) {
    const IconvConversion converter(to, from);
    if (!converter.Valid()) {
        return -1;
    }
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[4096];
    bool flushing = false;
    for (;;) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // Once the input is used up, one more call with no input ends the shift state of a
        // stateful encoding.
        const std::size_t done = flushing
                                     ? ::iconv(converter.Handle(), nullptr, nullptr, &out, &outLeft)
                                     : ::iconv(converter.Handle(), &in, &inLeft, &out, &outLeft);
        const int cause = errno;
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) {
                return 0;
            }
            flushing = true;
        } else if (cause != E2BIG) {
            failedAt = text.size() - inLeft;
            return cause;
        }
    }
}
