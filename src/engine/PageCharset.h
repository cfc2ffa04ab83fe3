#pragma once

#include "CString.h"

#include <cstddef>
#include <string_view>

// What a page says of its own charset, and how it said it.
struct SniffedCharset {
    enum class Source { ByteOrderMark, XmlDeclaration, MetaTag, None };
    CString name;  // as iconv names it ("UTF-8", "UTF-16LE", "WINDOWS-1251", "KOI8-R", ...);
                   // empty for Source::None
    Source source = Source::None;
    std::size_t bomLength = 0;  // bytes of a byte-order mark at the start, to keep as they are
};

// How many of a page's first bytes SniffCharset looks at; a declaration past them is not seen,
// as browsers do not see it.
inline constexpr std::size_t kCharsetSniffLength = 1024;

// The charset a page declares in its first bytes, read as a browser reads them: a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE) first, then an XML declaration at the very start, then a <meta
// charset> or <meta http-equiv="Content-Type" content="...; charset=..."> found by the browsers'
// prescan of the first kCharsetSniffLength bytes (comments and other tags skipped, a tag cut off by
// the end ignored). The label is mapped to a name as browsers map it ("latin1" and "ascii" read as
// WINDOWS-1252, "utf-16" in a <meta> as UTF-8, since a page whose <meta> can be read as ASCII is
// no UTF-16). Only the charsets of Cyrillic, European and the common East Asian sites are known;
// any other label gives Source::None, as does a page that says nothing.
//
// A page without a declaration costs one pass over at most kCharsetSniffLength bytes and no
// allocation.
SniffedCharset SniffCharset(std::string_view firstBytes);
