/*
 * Checks SniffCharset against two tables: whole pages whose charset comes from a byte-order mark,
 * an XML declaration or a meta tag, and bare labels put into a meta tag. The page table compares
 * the name, where it was found and the length of the mark, and two small builders place tags right
 * at the 1,024-byte edge up to which a declaration counts. The label table compares the name
 * alone, then has iconv open it, so that a name spelled in a way iconv does not know fails here.
 * The tests share no state, and each row is a call of its own.
 */
#include "PageCharset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Source = SniffedCharset::Source;
using namespace std::string_literals;

// ASCII filler that declares nothing, to push what follows it to a given byte.
std::string Filler(std::size_t length) {
    // The tag is closed at once, so the padding after it is plain text and a tag that follows
    // starts outside any other tag.
    std::string filler = "<p>";
    // The length counts the "<p>" too: Filler(5) is "<p>xx", and whatever is appended to
    // Filler(1024) starts at byte 1,024 counted from 0. A length under 3 would cut the tag itself.
    filler.resize(length, 'x');
    return filler;
}

// `tag` placed so that its last byte is the page's byte `lastAt` (counted from 0).
std::string EndingAt(std::size_t lastAt, const std::string& tag) {
    // For the 21 bytes of "<meta charset=koi8-r>" and a `lastAt` of 1023, the filler is 1023 + 1 -
    // 21 = 1003 bytes, and the tag takes bytes 1003 to 1023. What a caller appends to the result
    // then starts at byte 1024, which is how the rows with a cut tag leave its end outside. The
    // tag must not be longer than `lastAt` + 1: the subtraction is unsigned and would wrap round
    // to a huge length.
    return Filler(lastAt + 1 - tag.size()) + tag;
}

// One page and all that is expected of it. The rows are filled in by position, so the order of the
// fields matters.
struct Case {
    // Printed with a failed check, since the loop over the rows has no other way to say which one
    // failed.
    const char* what;
    std::string page;
    const char* name;  // "" for none
    // Goes with the name: the rows that expect no name expect Source::None, and the others tell
    // which kind of declaration won.
    Source source;
    // Given only by the rows that start with a whole mark: 3 bytes for UTF-8, 2 for UTF-16. The
    // rest leave it at 0, even the UTF-16 page recognised by its XML declaration, which has no
    // mark.
    std::size_t bomLength = 0;
};

// Expected names are in upper case and in one spelling however the page writes its label: both
// "cp1251" and "windows-1251" come out as WINDOWS-1251.
TEST(PageCharsetTest, FindsWhatThePageDeclaresAsBrowsersDo) {
    // Pages with zero bytes in them need the `s` suffix, which keeps the literal's full length:
    // "\xFF\xFE<\0h\0"s has 6 bytes, while a plain literal would end at its first zero and leave
    // 3.
    const std::vector<Case> cases = {
        {"UTF-8 mark, ahead of a meta saying otherwise",
         "\xEF\xBB\xBF<meta charset=\"windows-1251\">", "UTF-8", Source::ByteOrderMark, 3},
        {"UTF-16LE mark", "\xFF\xFE<\0h\0"s, "UTF-16LE", Source::ByteOrderMark, 2},
        {"UTF-16BE mark", "\xFE\xFF\0<\0h"s, "UTF-16BE", Source::ByteOrderMark, 2},
        {"a lone byte of a mark is none", "\xEF\xBB<p>", "", Source::None},

        {"XML declaration, double quotes", R"(<?xml version="1.0" encoding="windows-1251"?><html>)",
         "WINDOWS-1251", Source::XmlDeclaration},
        {"XML declaration, single quotes, blanks around '='",
         "<?xml version='1.0' encoding = 'KOI8-R'?>", "KOI8-R", Source::XmlDeclaration},
        {"XML declaration ahead of a meta",
         R"(<?xml version="1.0" encoding="koi8-r"?>)"
         R"(<meta charset="windows-1251">)",
         "KOI8-R", Source::XmlDeclaration},
        {"XML declaration saying UTF-16 of ASCII bytes",
         R"(<?xml version="1.0" encoding="utf-16"?>)", "UTF-8", Source::XmlDeclaration},
        {"XML declaration in UTF-16 without a mark", "<\0?\0x\0m\0l\0"s, "UTF-16LE",
         Source::XmlDeclaration},
        {"XML declaration without encoding leaves it to the meta",
         R"(<?xml version="1.0"?><meta charset="cp1251">)", "WINDOWS-1251", Source::MetaTag},
        {"XML declaration not at the very start is none",
         R"( <?xml version="1.0" encoding="koi8-r"?>)", "", Source::None},

        {"meta charset, quoted", R"(<html><head><meta charset="windows-1251">)", "WINDOWS-1251",
         Source::MetaTag},
        {"meta charset, unquoted", "<meta charset=koi8-r>", "KOI8-R", Source::MetaTag},
        {"meta charset, upper case", R"(<META CHARSET="WINDOWS-1251">)", "WINDOWS-1251",
         Source::MetaTag},
        {"meta charset between slashes", R"(<meta/charset="cp1251"/>)", "WINDOWS-1251",
         Source::MetaTag},
        // An unquoted value ends only at a blank or '>'.
        {"a slash after an unquoted label is part of it", "<meta charset=cp1251/>", "",
         Source::None},
        {"meta charset with blanks around the label", R"(<meta charset=" windows-1251	">)",
         "WINDOWS-1251", Source::MetaTag},
        {"meta charset utf-16 of ASCII bytes", "<meta charset=utf-16>", "UTF-8", Source::MetaTag},
        {"only the first of two charset attributes counts",
         R"(<meta charset="koi8-r" charset="windows-1251">)", "KOI8-R", Source::MetaTag},

        {"a fake meta in a comment is skipped",
         R"(<!-- <meta charset="koi8-r"> --><meta charset="windows-1251">)", "WINDOWS-1251",
         Source::MetaTag},
        {"'<!-->' is a whole comment", R"(<!--><meta charset="koi8-r"> -->)", "KOI8-R",
         Source::MetaTag},
        {"a comment never closed hides the rest", R"(<!-- <meta charset="koi8-r">)", "",
         Source::None},
        {"a quoted '>' in another tag does not end it",
         R"(<img alt="<meta charset=koi8-r>"><meta charset=windows-1251>)", "WINDOWS-1251",
         Source::MetaTag},
        {"a tag named like meta is no meta", "<metadata charset=koi8-r>", "", Source::None},
        // The prescan does not know which tags hold script: a meta written by one counts.
        {"a meta in a script counts",
         R"(<script>document.write('<meta charset="koi8-r">')</script>)", "KOI8-R",
         Source::MetaTag},

        {"http-equiv before content",
         R"(<meta http-equiv="Content-Type" content="text/html; charset=koi8-r">)", "KOI8-R",
         Source::MetaTag},
        {"content before http-equiv, quoted label in it",
         R"(<meta content='text/html;charset="windows-1251"' http-equiv=content-type>)",
         "WINDOWS-1251", Source::MetaTag},
        {"content without http-equiv is none", R"(<meta content="text/html; charset=koi8-r">)", "",
         Source::None},
        {"content without charset: the next meta decides",
         R"(<meta http-equiv="Content-Type" content="text/html"><meta charset=koi8-r>)", "KOI8-R",
         Source::MetaTag},
        {"a charset attribute's unknown label is not replaced by content",
         R"(<meta charset="x-nonesuch" http-equiv="Content-Type" content="text/html; charset=koi8-r">)",
         "", Source::None},

        {"unknown label", R"(<meta charset="x-nonesuch">)", "", Source::None},
        {"unknown label: the next meta decides",
         R"(<meta charset="x-nonesuch"><meta charset="koi8-r">)", "KOI8-R", Source::MetaTag},
        {"no declaration", "<!doctype html><html><head><title>Привет</title>", "", Source::None},
        {"empty page", "", "", Source::None},

        {"a meta ending at byte 1,023 is seen", EndingAt(1023, "<meta charset=koi8-r>"), "KOI8-R",
         Source::MetaTag},
        {"a meta past byte 1,024 is not seen", Filler(1024) + "<meta charset=koi8-r>", "",
         Source::None},
        {"a quoted meta cut at byte 1,024 is not seen",
         EndingAt(1023, R"(<meta charset="windows-1251)") + R"(">)", "", Source::None},
        // Its label is whole, but more attributes could follow past the cut.
        {"an unquoted meta cut before its '>' is not seen",
         EndingAt(1023, "<meta charset=windows-1251") + ">", "", Source::None},
    };
    // The checks are EXPECT, not ASSERT, so a row that fails does not keep the later ones from
    // running.
    for (const Case& c : cases) {
        // The page is handed over whole, even where it runs past 1,024 bytes, so the limit tested
        // is the one SniffCharset keeps itself.
        const SniffedCharset sniffed = SniffCharset(c.page);
        EXPECT_EQ(sniffed.name, c.name) << c.what;
        EXPECT_EQ(sniffed.source, c.source) << c.what;
        // Checked for each row, so a mark length reported for a page without a whole mark, such as
        // the one starting with only two bytes of the UTF-8 mark, fails too.
        EXPECT_EQ(sniffed.bomLength, c.bomLength) << c.what;
    }
}

// Labels map as browsers map them, to names iconv opens.
TEST(PageCharsetTest, MapsLabelsToCharsetsIconvKnows) {
    // Several labels may share a name, as "latin1", "ascii" and "iso-8859-1" share WINDOWS-1252. A
    // label added here needs a name that the local iconv can open as well.
    const struct {
        const char* label;
        const char* name;
    } labels[] = {
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"utf-16be", "UTF-8"},  // in a meta, as ASCII-readable bytes
        {"windows-1250", "WINDOWS-1250"},
        {"cp1251", "WINDOWS-1251"},
        {"windows-1251", "WINDOWS-1251"},
        {"x-cp1251", "WINDOWS-1251"},
        {"latin1", "WINDOWS-1252"},
        {"iso-8859-1", "WINDOWS-1252"},
        {"ascii", "WINDOWS-1252"},
        {"us-ascii", "WINDOWS-1252"},
        {"windows-1253", "WINDOWS-1253"},
        {"iso-8859-9", "WINDOWS-1254"},
        {"windows-1255", "WINDOWS-1255"},
        {"windows-1256", "WINDOWS-1256"},
        {"windows-1257", "WINDOWS-1257"},
        {"windows-1258", "WINDOWS-1258"},
        {"koi8-r", "KOI8-R"},
        {"koi", "KOI8-R"},
        {"koi8", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"koi8-ru", "KOI8-U"},
        {"cp866", "IBM866"},
        {"iso-8859-2", "ISO-8859-2"},
        {"latin3", "ISO-8859-3"},
        {"iso-8859-4", "ISO-8859-4"},
        {"cyrillic", "ISO-8859-5"},
        {"iso-8859-6", "ISO-8859-6"},
        {"greek", "ISO-8859-7"},
        {"iso-8859-8-i", "ISO-8859-8"},
        {"latin6", "ISO-8859-10"},
        {"iso-8859-11", "WINDOWS-874"},
        {"iso-8859-13", "ISO-8859-13"},
        {"iso-8859-14", "ISO-8859-14"},
        {"l9", "ISO-8859-15"},
        {"iso-8859-16", "ISO-8859-16"},
        {"x-mac-cyrillic", "MAC-CYRILLIC"},
        {"gb2312", "GBK"},
        {"gb18030", "GB18030"},
        {"big5", "BIG5-HKSCS"},
        {"euc-jp", "EUC-JP"},
        {"shift_jis", "WINDOWS-31J"},
        {"euc-kr", "CP949"},
    };
    for (const auto& l : labels) {
        // The suffix makes the first piece a std::string; without it, a literal and a char pointer
        // would be added, which does not compile. For "koi8" the page is <meta charset="koi8">,
        // with the quotes marking where the label ends.
        const SniffedCharset sniffed = SniffCharset("<meta charset=\""s + l.label + "\">");
        EXPECT_EQ(sniffed.name, l.name) << l.label;
        // iconv_open takes the target first, so this asks for a conversion from UTF-8 into the
        // charset found, and nothing is converted.
        const iconv_t conversion = ::iconv_open(sniffed.name.c_str(), "UTF-8");
        // iconv_open reports failure as -1 cast to its handle type, not as null, hence the cast in
        // the comparison.
        EXPECT_NE(conversion, reinterpret_cast<iconv_t>(-1)) << sniffed.name;
        // EXPECT_NE lets the loop go on after a failure, so the handle is tested again: only one
        // that was opened may be closed, and closing it in each round keeps the handles from
        // piling up over the table.
        if (conversion != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(conversion);
    }
}

}  // namespace
