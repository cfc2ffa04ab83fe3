#pragma once

#include "CString.h"

// How an edit's text to find is matched in a page. The default is the literal text, byte for
// byte, as the program has always found it.
struct MatchOptions {
    enum class Kind {
        Literal,  // the text itself
        Pattern,  // a regular expression, its replacement a template with $1, ${name}, $$ and \1
    };
    enum class LineBreaks {
        Exact,  // a line break matches the same bytes only
        Any,    // a line break of the find text (LF, CR LF or CR) matches any line break in the
                // page, and the replacement's are written as the page's matched text has them
    };

    Kind kind = Kind::Literal;
    LineBreaks lineBreaks = LineBreaks::Exact;
    bool ignoreCase = false;  // Unicode case for UTF-8 pages, the code page's letters otherwise
    bool wholeWord = false;   // an occurrence neither starts nor ends inside a word
    // The pages' single-byte code page (as iconv names it), whose letters case and words are
    // judged by; empty for UTF-8 pages.
    CString codePage;

    // The plain literal: no option changes what matches.
    bool IsPlainLiteral() const {
        return kind == Kind::Literal && lineBreaks == LineBreaks::Exact && !ignoreCase &&
               !wholeWord;
    }
    bool operator==(const MatchOptions&) const = default;
};
