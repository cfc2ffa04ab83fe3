#pragma once

#include "CString.h"
#include "EditSequence.h"

#include <optional>
#include <string_view>
#include <vector>

// The file of --edits: the pairs of a run, one line "find TEXT" and then one line "replace
// TEXT" for each, in the order they are made:
//
//     # the new year in the footer, then the title
//     find (c) 2025
//     replace (c) 2026
//     find <title>Old\nsite</title>
//     replace <title>New site</title>
//
// A text is every byte after the one blank that follows the word, to the end of the line (a CR
// before the line's LF is not part of it); a backslash starts an escape: \\ a backslash, \n a
// line feed, \r a carriage return, \t a tab, \0 a zero byte, \xHH any byte. So a text can hold
// any byte, a leading ">" or blank too. Empty lines and lines beginning with "#" are skipped.

// The pairs of the file's bytes, in order; nothing, and `error` names the line and what is
// wrong, for a line of another kind, an unknown escape, a "find" without its "replace", an
// empty text or no pair at all.
std::optional<std::vector<Edit>> ParseEditsFile(std::string_view bytes, CString& error);
