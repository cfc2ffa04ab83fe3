#include "PageCharset.h"

#include "AsciiNoCase.h"
#include "CharsetLabels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace {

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
    const char* name = CharsetNameOfLabel(label);
    return name ? AsciiCompatible(name) : nullptr;
}

// The label after "charset=" in a Content-Type value such as "text/html; charset=koi8-r", as
// browsers find it there: the first "charset" followed by "=", the label quoted or up to a blank
// or ';'. Nothing when an opening quote is never closed.
std::optional<std::string_view> CharsetInContentType(std::string_view value) {
    std::size_t at = 0;
    for (;;) {
        at = ascii::FindNoCase(value, "charset", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += std::strlen("charset");
        while (at < value.size() && ascii::IsSpace(value[at]))
            ++at;
        if (at < value.size() && value[at] == '=')
            break;
        // "charset" with no '=' after it: look for the next one from here.
    }
    ++at;
    while (at < value.size() && ascii::IsSpace(value[at]))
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
    while (end < value.size() && !ascii::IsSpace(value[end]) && value[end] != ';')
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
            } else if (rest.size() > 5 && ascii::EqualsNoCase(rest.substr(0, 5), "<meta") &&
                       (ascii::IsSpace(rest[5]) || rest[5] == '/')) {
                m_at += 5;
                Outcome outcome = Meta();
                if (outcome.ranOut)
                    return nullptr;
                if (outcome.name)
                    return outcome.name;
            } else if (rest.size() > 1 &&
                       (ascii::IsAsciiLetter(rest[1]) ||
                        (rest.size() > 2 && rest[1] == '/' && ascii::IsAsciiLetter(rest[2])))) {
                // Some other tag: its attributes are read only to step over them, since a '>'
                // inside a quoted value does not end it.
                std::size_t end = m_at + 1;
                while (end < m_bytes.size() && !ascii::IsSpace(m_bytes[end]) &&
                       m_bytes[end] != '>') {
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
            if (ascii::EqualsNoCase(attribute.name, "http-equiv")) {
                if (std::exchange(seenHttpEquiv, true))
                    continue;
                gotPragma = ascii::EqualsNoCase(attribute.value, "content-type");
            } else if (ascii::EqualsNoCase(attribute.name, "content")) {
                if (std::exchange(seenContent, true))
                    continue;
                const std::optional<std::string_view> label = CharsetInContentType(attribute.value);
                const char* found = label ? CharsetNameOfLabel(*label) : nullptr;
                if (found && !named) {
                    named = true;
                    name = found;
                    needPragma = NeedPragma::Yes;
                }
            } else if (ascii::EqualsNoCase(attribute.name, "charset")) {
                if (std::exchange(seenCharset, true))
                    continue;
                named = true;
                name = CharsetNameOfLabel(attribute.value);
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
        while (m_at < size && (ascii::IsSpace(m_bytes[m_at]) || m_bytes[m_at] == '/'))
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
            if (ascii::IsSpace(c))
                break;
            if (c == '/' || c == '>') {
                attribute = {m_bytes.substr(nameStart, m_at - nameStart), {}};
                return Step::Attribute;
            }
        }
        attribute = {m_bytes.substr(nameStart, m_at - nameStart), {}};
        while (m_at < size && ascii::IsSpace(m_bytes[m_at]))
            ++m_at;
        if (m_at == size)
            return Step::RanOut;
        if (m_bytes[m_at] != '=')
            return Step::Attribute;  // a name alone, e.g. "async"
        ++m_at;
        while (m_at < size && ascii::IsSpace(m_bytes[m_at]))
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
            if (ascii::IsSpace(m_bytes[m_at]) || m_bytes[m_at] == '>')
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
