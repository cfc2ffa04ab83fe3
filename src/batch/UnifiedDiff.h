#pragma once

#include "CString.h"

#include <cstddef>
#include <string_view>
#include <vector>

// One span of the old content and the text that took its place.
struct ReplacedSpan {
    std::size_t position;
    std::size_t length;
    std::string_view replacement;
};

// The change the spans make to `oldContent` as a unified diff under the name `path`, on both
// sides, ready for `patch -p0` run where the path leads: the changed lines with three lines of
// context, hunks whose context would touch merged into one. A name with a blank, a control byte,
// a quote or a backslash is written in double quotes with C escapes, as diff writes it and patch
// reads it back. A line without a line break at the end of the file is marked as diff marks it.
// The spans are ascending and do not overlap.
CString UnifiedDiff(const CString& path, std::string_view oldContent,
                    const std::vector<ReplacedSpan>& spans);
