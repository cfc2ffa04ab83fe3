#pragma once

#include "PassOutcome.h"
#include "ReplaceMode.h"
#include "ReplacementSearch.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The outcome of a pass over a text in memory, before anything is written.
struct TransformResult {
    PassOutcome outcome = PassOutcome::TextNotFound;
    std::size_t replacements = 0;  // the file needs rewriting exactly when this is not 0
};

// Called for every replacement made, with the position of the replaced occurrence in the
// original text; lets a caller see exactly which spans changed.
using ReplacementObserver = std::function<void(std::size_t originalPosition)>;

// Runs the pass over `text`: searches from the start, replaces the first occurrence, or in
// all-found mode every occurrence in turn, each search going on right after the replacement
// just inserted and never looking inside it, and stops where the search meets the replacement
// text. `replaced` receives the text the pass ends with when at least one replacement was made,
// and is left empty otherwise. Pure: no file is touched.
//
// The result equals that of rewriting the text step by step after every replacement, since a
// search after a replacement looks only at the bytes that followed the occurrence, and those
// are the original text's own bytes.
TransformResult TransformText(std::string_view text, ReplacementSearch& search,
                              std::string_view replacement, ReplaceMode mode, std::string& replaced,
                              const ReplacementObserver& observer = {});

// How many replacements the all-found pass would make in `text`, the "already replaced" rule
// included, without making them.
std::size_t CountAllFound(std::string_view text, ReplacementSearch& search);
