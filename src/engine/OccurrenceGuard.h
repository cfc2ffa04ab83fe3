#pragma once

#include "CString.h"

#include <cstddef>
#include <string_view>

// A guard against pages that do not follow their template: every edit of a run must find
// exactly (or at least) this many occurrences in a page, counted as the all-found pass would
// replace them, or the page is left as it is. "Exactly one title per page".
struct OccurrenceGuard {
    enum class Kind { Exactly, AtLeast };

    std::size_t count = 0;
    Kind kind = Kind::Exactly;

    bool Allows(std::size_t found) const {
        return kind == Kind::Exactly ? found == count : found >= count;
    }
};

// A page the guard left alone: the first edit whose count it refused, and that count.
struct GuardMiss {
    std::size_t edit = 0;  // from 0, in the order the edits are given
    std::size_t found = 0;
};

// The log line of such a page, without its line break: "* В файле X найдено K вхождений вместо
// N; файл оставлен как есть.", with the counts' words agreeing with them.
CString GuardMissLine(std::string_view path, const GuardMiss& miss, const OccurrenceGuard& guard);
