#pragma once

#include "CString.h"

#include <cstddef>
#include <string_view>

// Why a matcher leaves a page as it is, whole, rather than replace in part of it.
enum class MatchRefusal {
    MixedLineBreaks,  // an occurrence's line breaks are of several kinds, so the replacement's
                      // kind cannot be told
    OverBudget,       // the pattern took more steps, memory or time on the page than it may
    MatchTooLong,     // a match would need more of a streamed page held at once than a pass holds
    MatchFailed,      // the pattern engine failed on the page for another reason
};

// A page a matcher left alone: the edit, from 0 in the order given, and why.
struct MatchMiss {
    std::size_t edit = 0;
    MatchRefusal refusal = MatchRefusal::MatchFailed;
};

// The log line of such a page, without its line break: "* Файл X оставлен как есть: " and why.
CString MatchMissLine(std::string_view path, const MatchMiss& miss);
