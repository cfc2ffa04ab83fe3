#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "MatchOptions.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// The file of --edits: the pairs of a run, one line "find TEXT" and then one line "replace
// TEXT" for each, in the order they are made; a line "match CHOICE..." just before a pair's
// "find" says how that pair alone is matched:
//
//     # the new year in the footer, then the title
//     find (c) 2025
//     replace (c) 2026
//     match regex ignore-case
//     find <title>(\\w+) site</title>
//     replace <title>$1</title>
//
// A text is every byte after the one blank that follows the word, to the end of the line (a CR
// before the line's LF is not part of it); a backslash starts an escape: \\ a backslash, \n a
// line feed, \r a carriage return, \t a tab, \0 a zero byte, \xHH any byte. So a text can hold
// any byte, a leading ">" or blank too; a pattern's own backslash is written \\ like any other.
// Empty lines and lines beginning with "#" are skipped.
//
// The words of a "match" line, separated by blanks, make each choice at most once: "literal"
// or "regex", "ignore-case", "word", "line-breaks=any" or "line-breaks=exact". A pair with a
// "match" line is matched as its words say, a choice they leave out at its default (the literal
// text, case minded, not by whole words, line breaks exact); a pair without one is matched as
// the command line says. A file with no "match" line reads as it always has.

// One pair of the file, with the lines it stands on and its texts as they are written there,
// escapes and all, to name a place in it.
struct EditsFilePair {
    Edit edit;
    std::size_t findLine = 0;
    std::size_t replaceLine = 0;
    CString findWritten;
    CString replaceWritten;
};

// The pairs of the file's bytes, in order, those without a "match" line matched as `defaults`
// say; nothing, and `error` names the line and what is wrong, for a line of another kind, an
// unknown escape or choice, a "find" without its "replace", a "match" without its "find", an
// empty text or no pair at all.
std::optional<std::vector<EditsFilePair>> ParseEditsFile(std::string_view bytes,
                                                         const MatchOptions& defaults,
                                                         CString& error);

// How many bytes of `written`, a text as the file writes it, give the first `length` bytes of
// the text: where a place in the text stands on its line.
std::size_t WrittenLength(std::string_view written, std::size_t length);
