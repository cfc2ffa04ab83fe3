#pragma once

#include "MatchPass.h"
#include "Matcher.h"
#include "ReplaceMode.h"

#include <string>
#include <string_view>

// The pass over a text held whole (MatchPass): `replaced` receives the text the pass ends with
// when at least one replacement was made, and is left empty otherwise, a text the matcher
// refused included. Pure: no file is touched.
//
// For the literal matcher the result equals that of rewriting the text step by step after every
// replacement, since a search after a replacement looks only at the bytes that followed the
// occurrence, and those are the original text's own bytes.
TransformResult TransformText(std::string_view text, Matcher& matcher, ReplaceMode mode,
                              std::string& replaced, const ReplacementObserver& observer = {});

// How many replacements the all-found pass would make in `text`, the "already replaced" rule
// included, without making them; a refusal when the matcher refuses the text.
TransformResult CountAllFound(std::string_view text, Matcher& matcher);
