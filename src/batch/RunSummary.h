#pragma once

#include "CString.h"

#include <cstdint>

// What one run did, counted for the line that ends it on a terminal.
struct RunCounts {
    std::uint64_t listed = 0;        // entries of the list that the run reached
    std::uint64_t notOpened = 0;     // missing, read-only or not openable
    std::uint64_t notNeeded = 0;     // the search met the replacement and stopped
    std::uint64_t textNotFound = 0;  // no occurrence
    std::uint64_t guarded = 0;       // an edit's count of occurrences was not the one asked
    std::uint64_t leftAsIs = 0;      // a matcher could not make an edit's replacements whole
    std::uint64_t rewritten = 0;     // files rewritten, or in a dry run files that would be
    std::uint64_t replacements = 0;
    double seconds = 0;
    bool dryRun = false;
};

// The summary line a person reads after the progress bar, without its line break: files in the
// list, rewritten, replacements, the files left as they were by reason, and the time taken.
CString FormatRunSummary(const RunCounts& counts);
