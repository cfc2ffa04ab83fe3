/*
 * Runs a MatchPass over a text in memory, either building the new text in a string or only
 * counting, with the text's size as the chunk.
 */
#include "TextTransform.h"

TransformResult TransformText(std::string_view text, Matcher& matcher, ReplaceMode mode,
                              std::string& replaced, const ReplacementObserver& observer) {
    replaced.clear();
    TextInMemory source(text);
    TextToString sink(text, replaced);
    // A text held whole never asks its window to move on.
    MatchPass pass(matcher, mode, text.size());
    const TransformResult result = pass.Write(source, sink, observer);
    // `replaced` ends empty here, not as a copy of the text, so result.replacements tells whether
    // to use it.
    if (result.replacements == 0) {
        replaced.clear();
    }
    return result;
}

TransformResult CountAllFound(std::string_view text, Matcher& matcher) {
    TextInMemory source(text);
    MatchPass pass(matcher, ReplaceMode::AllFound, text.size());
    return pass.CountAllFound(source);
}
