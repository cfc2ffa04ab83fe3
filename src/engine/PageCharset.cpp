#include "PageCharset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// A charset label as a page may write it, and the name iconv knows that charset by. The labels
// are those browsers accept, mapped as browsers map them: ISO-8859-1 and ASCII read as
// WINDOWS-1252, ISO-8859-9 as WINDOWS-1254, ISO-8859-11 as WINDOWS-874, the Korean labels as
// CP949 and the Japanese Shift_JIS ones as WINDOWS-31J (the supersets pages written under those
// names are in), Big5 as BIG5-HKSCS. ISO-8859-8-I differs from ISO-8859-8 only in how the text
// is laid out on screen, not in its bytes.
struct Label {
    std::string_view label;
    const char* name;
};

// Sorted by label, for a binary search.
constexpr std::array kLabels{
    Label{"866", "IBM866"},
    Label{"ansi_x3.4-1968", "WINDOWS-1252"},
    Label{"arabic", "ISO-8859-6"},
    Label{"ascii", "WINDOWS-1252"},
    Label{"asmo-708", "ISO-8859-6"},
    Label{"big5", "BIG5-HKSCS"},
    Label{"big5-hkscs", "BIG5-HKSCS"},
    Label{"chinese", "GBK"},
    Label{"cn-big5", "BIG5-HKSCS"},
    Label{"cp1250", "WINDOWS-1250"},
    Label{"cp1251", "WINDOWS-1251"},
    Label{"cp1252", "WINDOWS-1252"},
    Label{"cp1253", "WINDOWS-1253"},
    Label{"cp1254", "WINDOWS-1254"},
    Label{"cp1255", "WINDOWS-1255"},
    Label{"cp1256", "WINDOWS-1256"},
    Label{"cp1257", "WINDOWS-1257"},
    Label{"cp1258", "WINDOWS-1258"},
    Label{"cp819", "WINDOWS-1252"},
    Label{"cp866", "IBM866"},
    Label{"csbig5", "BIG5-HKSCS"},
    Label{"cseuckr", "CP949"},
    Label{"cseucpkdfmtjapanese", "EUC-JP"},
    Label{"csgb2312", "GBK"},
    Label{"csibm866", "IBM866"},
    Label{"csiso58gb231280", "GBK"},
    Label{"csiso88596e", "ISO-8859-6"},
    Label{"csiso88596i", "ISO-8859-6"},
    Label{"csiso88598e", "ISO-8859-8"},
    Label{"csiso88598i", "ISO-8859-8"},
    Label{"csisolatin1", "WINDOWS-1252"},
    Label{"csisolatin2", "ISO-8859-2"},
    Label{"csisolatin3", "ISO-8859-3"},
    Label{"csisolatin4", "ISO-8859-4"},
    Label{"csisolatin5", "WINDOWS-1254"},
    Label{"csisolatin6", "ISO-8859-10"},
    Label{"csisolatin9", "ISO-8859-15"},
    Label{"csisolatinarabic", "ISO-8859-6"},
    Label{"csisolatincyrillic", "ISO-8859-5"},
    Label{"csisolatingreek", "ISO-8859-7"},
    Label{"csisolatinhebrew", "ISO-8859-8"},
    Label{"cskoi8r", "KOI8-R"},
    Label{"csksc56011987", "CP949"},
    Label{"csshiftjis", "WINDOWS-31J"},
    Label{"csunicode", "UTF-16LE"},
    Label{"cyrillic", "ISO-8859-5"},
    Label{"dos-874", "WINDOWS-874"},
    Label{"ecma-114", "ISO-8859-6"},
    Label{"ecma-118", "ISO-8859-7"},
    Label{"elot_928", "ISO-8859-7"},
    Label{"euc-jp", "EUC-JP"},
    Label{"euc-kr", "CP949"},
    Label{"gb18030", "GB18030"},
    Label{"gb2312", "GBK"},
    Label{"gb_2312", "GBK"},
    Label{"gb_2312-80", "GBK"},
    Label{"gbk", "GBK"},
    Label{"greek", "ISO-8859-7"},
    Label{"greek8", "ISO-8859-7"},
    Label{"hebrew", "ISO-8859-8"},
    Label{"ibm819", "WINDOWS-1252"},
    Label{"ibm866", "IBM866"},
    Label{"iso-10646-ucs-2", "UTF-16LE"},
    Label{"iso-8859-1", "WINDOWS-1252"},
    Label{"iso-8859-10", "ISO-8859-10"},
    Label{"iso-8859-11", "WINDOWS-874"},
    Label{"iso-8859-13", "ISO-8859-13"},
    Label{"iso-8859-14", "ISO-8859-14"},
    Label{"iso-8859-15", "ISO-8859-15"},
    Label{"iso-8859-16", "ISO-8859-16"},
    Label{"iso-8859-2", "ISO-8859-2"},
    Label{"iso-8859-3", "ISO-8859-3"},
    Label{"iso-8859-4", "ISO-8859-4"},
    Label{"iso-8859-5", "ISO-8859-5"},
    Label{"iso-8859-6", "ISO-8859-6"},
    Label{"iso-8859-6-e", "ISO-8859-6"},
    Label{"iso-8859-6-i", "ISO-8859-6"},
    Label{"iso-8859-7", "ISO-8859-7"},
    Label{"iso-8859-8", "ISO-8859-8"},
    Label{"iso-8859-8-e", "ISO-8859-8"},
    Label{"iso-8859-8-i", "ISO-8859-8"},
    Label{"iso-8859-9", "WINDOWS-1254"},
    Label{"iso-ir-100", "WINDOWS-1252"},
    Label{"iso-ir-101", "ISO-8859-2"},
    Label{"iso-ir-109", "ISO-8859-3"},
    Label{"iso-ir-110", "ISO-8859-4"},
    Label{"iso-ir-126", "ISO-8859-7"},
    Label{"iso-ir-127", "ISO-8859-6"},
    Label{"iso-ir-138", "ISO-8859-8"},
    Label{"iso-ir-144", "ISO-8859-5"},
    Label{"iso-ir-148", "WINDOWS-1254"},
    Label{"iso-ir-149", "CP949"},
    Label{"iso-ir-157", "ISO-8859-10"},
    Label{"iso-ir-58", "GBK"},
    Label{"iso8859-1", "WINDOWS-1252"},
    Label{"iso8859-10", "ISO-8859-10"},
    Label{"iso8859-11", "WINDOWS-874"},
    Label{"iso8859-13", "ISO-8859-13"},
    Label{"iso8859-14", "ISO-8859-14"},
    Label{"iso8859-15", "ISO-8859-15"},
    Label{"iso8859-2", "ISO-8859-2"},
    Label{"iso8859-3", "ISO-8859-3"},
    Label{"iso8859-4", "ISO-8859-4"},
    Label{"iso8859-5", "ISO-8859-5"},
    Label{"iso8859-6", "ISO-8859-6"},
    Label{"iso8859-7", "ISO-8859-7"},
    Label{"iso8859-8", "ISO-8859-8"},
    Label{"iso8859-9", "WINDOWS-1254"},
    Label{"iso88591", "WINDOWS-1252"},
    Label{"iso885910", "ISO-8859-10"},
    Label{"iso885911", "WINDOWS-874"},
    Label{"iso885913", "ISO-8859-13"},
    Label{"iso885914", "ISO-8859-14"},
    Label{"iso885915", "ISO-8859-15"},
    Label{"iso88592", "ISO-8859-2"},
    Label{"iso88593", "ISO-8859-3"},
    Label{"iso88594", "ISO-8859-4"},
    Label{"iso88595", "ISO-8859-5"},
    Label{"iso88596", "ISO-8859-6"},
    Label{"iso88597", "ISO-8859-7"},
    Label{"iso88598", "ISO-8859-8"},
    Label{"iso88599", "WINDOWS-1254"},
    Label{"iso_8859-1", "WINDOWS-1252"},
    Label{"iso_8859-15", "ISO-8859-15"},
    Label{"iso_8859-1:1987", "WINDOWS-1252"},
    Label{"iso_8859-2", "ISO-8859-2"},
    Label{"iso_8859-2:1987", "ISO-8859-2"},
    Label{"iso_8859-3", "ISO-8859-3"},
    Label{"iso_8859-3:1988", "ISO-8859-3"},
    Label{"iso_8859-4", "ISO-8859-4"},
    Label{"iso_8859-4:1988", "ISO-8859-4"},
    Label{"iso_8859-5", "ISO-8859-5"},
    Label{"iso_8859-5:1988", "ISO-8859-5"},
    Label{"iso_8859-6", "ISO-8859-6"},
    Label{"iso_8859-6:1987", "ISO-8859-6"},
    Label{"iso_8859-7", "ISO-8859-7"},
    Label{"iso_8859-7:1987", "ISO-8859-7"},
    Label{"iso_8859-8", "ISO-8859-8"},
    Label{"iso_8859-8:1988", "ISO-8859-8"},
    Label{"iso_8859-9", "WINDOWS-1254"},
    Label{"iso_8859-9:1989", "WINDOWS-1254"},
    Label{"koi", "KOI8-R"},
    Label{"koi8", "KOI8-R"},
    Label{"koi8-r", "KOI8-R"},
    Label{"koi8-ru", "KOI8-U"},
    Label{"koi8-u", "KOI8-U"},
    Label{"koi8_r", "KOI8-R"},
    Label{"korean", "CP949"},
    Label{"ks_c_5601-1987", "CP949"},
    Label{"ks_c_5601-1989", "CP949"},
    Label{"ksc5601", "CP949"},
    Label{"ksc_5601", "CP949"},
    Label{"l1", "WINDOWS-1252"},
    Label{"l2", "ISO-8859-2"},
    Label{"l3", "ISO-8859-3"},
    Label{"l4", "ISO-8859-4"},
    Label{"l5", "WINDOWS-1254"},
    Label{"l6", "ISO-8859-10"},
    Label{"l9", "ISO-8859-15"},
    Label{"latin1", "WINDOWS-1252"},
    Label{"latin2", "ISO-8859-2"},
    Label{"latin3", "ISO-8859-3"},
    Label{"latin4", "ISO-8859-4"},
    Label{"latin5", "WINDOWS-1254"},
    Label{"latin6", "ISO-8859-10"},
    Label{"logical", "ISO-8859-8"},
    Label{"ms932", "WINDOWS-31J"},
    Label{"ms_kanji", "WINDOWS-31J"},
    Label{"shift-jis", "WINDOWS-31J"},
    Label{"shift_jis", "WINDOWS-31J"},
    Label{"sjis", "WINDOWS-31J"},
    Label{"sun_eu_greek", "ISO-8859-7"},
    Label{"tis-620", "WINDOWS-874"},
    Label{"ucs-2", "UTF-16LE"},
    Label{"unicode", "UTF-16LE"},
    Label{"unicode-1-1-utf-8", "UTF-8"},
    Label{"unicode11", "UTF-16LE"},
    Label{"unicode11utf8", "UTF-8"},
    Label{"unicode20utf8", "UTF-8"},
    Label{"unicodefffe", "UTF-16BE"},
    Label{"us-ascii", "WINDOWS-1252"},
    Label{"utf-16", "UTF-16LE"},
    Label{"utf-16be", "UTF-16BE"},
    Label{"utf-16le", "UTF-16LE"},
    Label{"utf-8", "UTF-8"},
    Label{"utf8", "UTF-8"},
    Label{"visual", "ISO-8859-8"},
    Label{"windows-1250", "WINDOWS-1250"},
    Label{"windows-1251", "WINDOWS-1251"},
    Label{"windows-1252", "WINDOWS-1252"},
    Label{"windows-1253", "WINDOWS-1253"},
    Label{"windows-1254", "WINDOWS-1254"},
    Label{"windows-1255", "WINDOWS-1255"},
    Label{"windows-1256", "WINDOWS-1256"},
    Label{"windows-1257", "WINDOWS-1257"},
    Label{"windows-1258", "WINDOWS-1258"},
    Label{"windows-31j", "WINDOWS-31J"},
    Label{"windows-874", "WINDOWS-874"},
    Label{"windows-949", "CP949"},
    Label{"x-cp1250", "WINDOWS-1250"},
    Label{"x-cp1251", "WINDOWS-1251"},
    Label{"x-cp1252", "WINDOWS-1252"},
    Label{"x-cp1253", "WINDOWS-1253"},
    Label{"x-cp1254", "WINDOWS-1254"},
    Label{"x-cp1255", "WINDOWS-1255"},
    Label{"x-cp1256", "WINDOWS-1256"},
    Label{"x-cp1257", "WINDOWS-1257"},
    Label{"x-cp1258", "WINDOWS-1258"},
    Label{"x-euc-jp", "EUC-JP"},
    Label{"x-gbk", "GBK"},
    Label{"x-mac-cyrillic", "MAC-CYRILLIC"},
    Label{"x-mac-ukrainian", "MAC-CYRILLIC"},
    Label{"x-sjis", "WINDOWS-31J"},
    Label{"x-unicode20utf8", "UTF-8"},
    Label{"x-x-big5", "BIG5-HKSCS"},
};
static_assert(std::is_sorted(kLabels.begin(), kLabels.end(),
                             [](const Label& a, const Label& b) { return a.label < b.label; }));

constexpr std::size_t kLongestLabel = 19;
static_assert(std::all_of(kLabels.begin(), kLabels.end(),
                          [](const Label& l) { return l.label.size() <= kLongestLabel; }));

constexpr bool IsSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool IsAsciiLetter(char c) {
    return Lower(c) >= 'a' && Lower(c) <= 'z';
}

// `text` equals `lowerWord`, ignoring the case of ASCII letters.
bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
    return text.size() == lowerWord.size() &&
           std::equal(text.begin(), text.end(), lowerWord.begin(),
                      [](char a, char b) { return Lower(a) == b; });
}

// Where `lowerWord` first stands in `text` at or after `from`, ignoring the case of ASCII
// letters, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view lowerWord, std::size_t from) {
    for (std::size_t at = from; at + lowerWord.size() <= text.size(); ++at) {
        if (EqualsNoCase(text.substr(at, lowerWord.size()), lowerWord))
            return at;
    }
    return std::string_view::npos;
}

// The iconv name of the charset `label` stands for, blanks around it ignored; null when unknown.
const char* NameOfLabel(std::string_view label) {
    while (!label.empty() && IsSpace(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && IsSpace(label.back()))
        label.remove_suffix(1);
    if (label.empty() || label.size() > kLongestLabel)
        return nullptr;
    std::array<char, kLongestLabel> lower{};
    std::transform(label.begin(), label.end(), lower.begin(), Lower);
    const std::string_view key(lower.data(), label.size());
    const auto found =
        std::lower_bound(kLabels.begin(), kLabels.end(), key,
                         [](const Label& l, std::string_view k) { return l.label < k; });
    return found != kLabels.end() && found->label == key ? found->name : nullptr;
}

// A page readable as ASCII far enough to declare a charset is not in UTF-16, whatever it says.
const char* AsciiCompatible(const char* name) {
    return std::strncmp(name, "UTF-16", 6) == 0 ? "UTF-8" : name;
}

SniffedCharset Declared(const char* name, SniffedCharset::Source source) {
    SniffedCharset sniffed;
    sniffed.name = name;
    sniffed.source = source;
    return sniffed;
}

// The encoding an XML declaration opening the page names, e.g. <?xml version="1.0"
// encoding='koi8-r'?>; null when there is none or browsers would not take it.
const char* XmlEncoding(std::string_view bytes) {
    if (!bytes.starts_with("<?xml"))
        return nullptr;
    const std::size_t end = bytes.find('>');
    if (end == std::string_view::npos)
        return nullptr;
    const std::string_view declaration = bytes.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return nullptr;
    at += std::strlen("encoding");
    // Browsers skip every control byte here, not only the HTML blanks.
    const auto skipBlanks = [&] {
        while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20)
            ++at;
    };
    skipBlanks();
    if (at == declaration.size() || declaration[at] != '=')
        return nullptr;
    ++at;
    skipBlanks();
    if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return nullptr;
    }
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return nullptr;
    const std::string_view label = declaration.substr(at + 1, close - at - 1);
    if (std::any_of(label.begin(), label.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
        return nullptr;
    }
    const char* name = NameOfLabel(label);
    return name ? AsciiCompatible(name) : nullptr;
}

// The label after "charset=" in a Content-Type value such as "text/html; charset=koi8-r", as
// browsers find it there: the first "charset" followed by "=", the label quoted or up to a blank
// or ';'. Nothing when an opening quote is never closed.
std::optional<std::string_view> CharsetInContentType(std::string_view value) {
    std::size_t at = 0;
    for (;;) {
        at = FindNoCase(value, "charset", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += std::strlen("charset");
        while (at < value.size() && IsSpace(value[at]))
            ++at;
        if (at < value.size() && value[at] == '=')
            break;
        // "charset" with no '=' after it: look for the next one from here.
    }
    ++at;
    while (at < value.size() && IsSpace(value[at]))
        ++at;
    if (at == value.size())
        return std::nullopt;
    if (value[at] == '"' || value[at] == '\'') {
        const std::size_t close = value.find(value[at], at + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return value.substr(at + 1, close - at - 1);
    }
    std::size_t end = at;
    while (end < value.size() && !IsSpace(value[end]) && value[end] != ';')
        ++end;
    return value.substr(at, end - at);
}

// One attribute of a tag, as the bytes the page holds (names and values are compared ignoring
// case later, so nothing is copied).
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// The browsers' prescan for a <meta> that declares the charset: it walks the tags as an HTML
// parser would roughly see them, without knowing which hold script or text, and gives up where
// the bytes end inside a tag, since the tag's rest could change what it says.
class MetaPrescan {
  public:
    explicit MetaPrescan(std::string_view bytes) : m_bytes(bytes) {}

    const char* Run() {
        while (m_at < m_bytes.size()) {
            const void* open = std::memchr(m_bytes.data() + m_at, '<', m_bytes.size() - m_at);
            if (!open)
                return nullptr;
            m_at = static_cast<std::size_t>(static_cast<const char*>(open) - m_bytes.data());
            const std::string_view rest = m_bytes.substr(m_at);
            if (rest.starts_with("<!--")) {
                // "<!-->" closes at once: the dashes of the opening count.
                const std::size_t close = rest.find("-->", 2);
                if (close == std::string_view::npos)
                    return nullptr;
                m_at += close + 2;
            } else if (rest.size() > 5 && EqualsNoCase(rest.substr(0, 5), "<meta") &&
                       (IsSpace(rest[5]) || rest[5] == '/')) {
                m_at += 5;
                Outcome outcome = Meta();
                if (outcome.ranOut)
                    return nullptr;
                if (outcome.name)
                    return outcome.name;
            } else if (rest.size() > 1 &&
                       (IsAsciiLetter(rest[1]) ||
                        (rest.size() > 2 && rest[1] == '/' && IsAsciiLetter(rest[2])))) {
                // Some other tag: its attributes are read only to step over them, since a '>'
                // inside a quoted value does not end it.
                std::size_t end = m_at + 1;
                while (end < m_bytes.size() && !IsSpace(m_bytes[end]) && m_bytes[end] != '>') {
                    ++end;
                }
                m_at = end;
                Attribute attribute;
                for (;;) {
                    const Step step = NextAttribute(attribute);
                    if (step == Step::RanOut)
                        return nullptr;
                    if (step == Step::NoAttribute)
                        break;
                }
            } else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '/' || rest[1] == '?')) {
                const std::size_t close = rest.find('>', 1);
                if (close == std::string_view::npos)
                    return nullptr;
                m_at += close;
            }
            ++m_at;
        }
        return nullptr;
    }

  private:
    enum class Step { Attribute, NoAttribute, RanOut };

    struct Outcome {
        const char* name = nullptr;  // the charset the tag declares, if it does
        bool ranOut = false;
    };

    // The <meta> whose name ends just before m_at: what it declares, after all its attributes.
    Outcome Meta() {
        bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
        bool gotPragma = false;
        enum class NeedPragma { Unknown, No, Yes } needPragma = NeedPragma::Unknown;
        // The charset named so far; a charset attribute with an unknown label still counts as
        // named, so a content attribute after it does not take its place.
        bool named = false;
        const char* name = nullptr;
        Attribute attribute;
        for (;;) {
            const Step step = NextAttribute(attribute);
            if (step == Step::RanOut)
                return {nullptr, true};
            if (step == Step::NoAttribute)
                break;
            // Only the first of attributes of one name counts.
            if (EqualsNoCase(attribute.name, "http-equiv")) {
                if (std::exchange(seenHttpEquiv, true))
                    continue;
                gotPragma = EqualsNoCase(attribute.value, "content-type");
            } else if (EqualsNoCase(attribute.name, "content")) {
                if (std::exchange(seenContent, true))
                    continue;
                const std::optional<std::string_view> label = CharsetInContentType(attribute.value);
                const char* found = label ? NameOfLabel(*label) : nullptr;
                if (found && !named) {
                    named = true;
                    name = found;
                    needPragma = NeedPragma::Yes;
                }
            } else if (EqualsNoCase(attribute.name, "charset")) {
                if (std::exchange(seenCharset, true))
                    continue;
                named = true;
                name = NameOfLabel(attribute.value);
                needPragma = NeedPragma::No;
            }
        }
        // A content attribute counts only beside http-equiv="Content-Type".
        if (needPragma == NeedPragma::Unknown || (needPragma == NeedPragma::Yes && !gotPragma) ||
            !name) {
            return {};
        }
        return {AsciiCompatible(name), false};
    }

    // Reads the attribute at m_at, leaving m_at after it; NoAttribute leaves m_at on the tag's
    // closing '>'.
    Step NextAttribute(Attribute& attribute) {
        const std::size_t size = m_bytes.size();
        while (m_at < size && (IsSpace(m_bytes[m_at]) || m_bytes[m_at] == '/'))
            ++m_at;
        if (m_at == size)
            return Step::RanOut;
        if (m_bytes[m_at] == '>')
            return Step::NoAttribute;

        const std::size_t nameStart = m_at;
        for (;; ++m_at) {
            if (m_at == size)
                return Step::RanOut;
            const char c = m_bytes[m_at];
            // A '=' first is part of the name: "==x" is an attribute named "=".
            if (c == '=' && m_at > nameStart)
                break;
            if (IsSpace(c))
                break;
            if (c == '/' || c == '>') {
                attribute = {m_bytes.substr(nameStart, m_at - nameStart), {}};
                return Step::Attribute;
            }
        }
        attribute = {m_bytes.substr(nameStart, m_at - nameStart), {}};
        while (m_at < size && IsSpace(m_bytes[m_at]))
            ++m_at;
        if (m_at == size)
            return Step::RanOut;
        if (m_bytes[m_at] != '=')
            return Step::Attribute;  // a name alone, e.g. "async"
        ++m_at;
        while (m_at < size && IsSpace(m_bytes[m_at]))
            ++m_at;
        if (m_at == size)
            return Step::RanOut;

        const char first = m_bytes[m_at];
        if (first == '"' || first == '\'') {
            const std::size_t close = m_bytes.find(first, m_at + 1);
            if (close == std::string_view::npos)
                return Step::RanOut;
            attribute.value = m_bytes.substr(m_at + 1, close - m_at - 1);
            m_at = close + 1;
            return Step::Attribute;
        }
        if (first == '>')
            return Step::Attribute;  // "name=>": an empty value
        const std::size_t valueStart = m_at;
        for (++m_at;; ++m_at) {
            if (m_at == size)
                return Step::RanOut;
            if (IsSpace(m_bytes[m_at]) || m_bytes[m_at] == '>')
                break;
        }
        attribute.value = m_bytes.substr(valueStart, m_at - valueStart);
        return Step::Attribute;
    }

    std::string_view m_bytes;
    std::size_t m_at = 0;
};

}  // namespace

SniffedCharset SniffCharset(std::string_view firstBytes) {
    const std::string_view bytes = firstBytes.substr(0, kCharsetSniffLength);
    struct Mark {
        std::string_view bytes;
        const char* name;
    };
    for (const Mark& mark : {Mark{"\xEF\xBB\xBF", "UTF-8"}, Mark{"\xFE\xFF", "UTF-16BE"},
                             Mark{"\xFF\xFE", "UTF-16LE"}}) {
        if (bytes.starts_with(mark.bytes)) {
            SniffedCharset sniffed = Declared(mark.name, SniffedCharset::Source::ByteOrderMark);
            sniffed.bomLength = mark.bytes.size();
            return sniffed;
        }
    }
    // "<?x" in UTF-16 without a mark: the page can only be in UTF-16, whatever follows.
    using namespace std::string_view_literals;
    if (bytes.starts_with("<\0?\0x\0"sv)) {
        return Declared("UTF-16LE", SniffedCharset::Source::XmlDeclaration);
    }
    if (bytes.starts_with("\0<\0?\0x"sv)) {
        return Declared("UTF-16BE", SniffedCharset::Source::XmlDeclaration);
    }
    if (const char* name = XmlEncoding(bytes)) {
        return Declared(name, SniffedCharset::Source::XmlDeclaration);
    }
    if (const char* name = MetaPrescan(bytes).Run()) {
        return Declared(name, SniffedCharset::Source::MetaTag);
    }
    return {};
}
