#pragma once

#include "CString.h"
#include "MatchBudget.h"
#include "MatchOptions.h"
#include "Matcher.h"

#include <cstddef>
#include <string_view>
#include <variant>

// A text to find that cannot be matched as asked: a pattern that does not compile, a
// replacement template naming a group the pattern lacks. The message is the user's, in the
// program's language; `offset` is the byte of the text where the fault was seen.
struct MatcherError {
    CString message;
    std::size_t offset = 0;
    bool inReplacement = false;  // the fault is in the replacement, not the text to find
};

// The matcher of one edit: `find` and `replace` as typed, matched as `options` say. Both texts
// must be non-empty.
std::variant<EditMatcher, MatcherError> MakeMatcher(std::string_view find, std::string_view replace,
                                                    const MatchOptions& options,
                                                    const MatchBudget& budget = {});
