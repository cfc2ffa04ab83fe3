#include "TextTransform.h"

TransformResult TransformText(std::string_view text, ReplacementSearch& search,
                              std::string_view replacement, ReplaceMode mode, std::string& replaced,
                              const ReplacementObserver& observer) {
    using Event = ReplacementSearch::Event;
    replaced.clear();
    search.Reset();
    TransformResult result;
    std::size_t copiedUpTo = 0;  // the original text before this is in `replaced` already
    std::size_t from = 0;
    std::size_t findLength = 0;
    bool met = false;  // a place already replaced was met
    for (;;) {
        const ReplacementSearch::Result step = search.Next(text, from);
        if (step.event == Event::MetReplacement) {
            met = true;
            if (mode == ReplaceMode::FirstFound) {
                result.outcome = PassOutcome::NoReplacementNeeded;
                break;
            }
            // Every occurrence means every one: the one replaced already stays, and the search
            // goes on after it.
            from = step.position + search.ReplacementLength();
            continue;
        }
        if (step.event == Event::NotFound) {
            result.outcome = result.replacements > 0 ? PassOutcome::FileProcessed
                             : met                   ? PassOutcome::NoReplacementNeeded
                                                     : PassOutcome::TextNotFound;
            break;
        }
        if (result.replacements == 0) {
            // One allocation for the common case of a few replacements.
            replaced.reserve(text.size() + replacement.size());
            findLength = search.FindLength();
        }
        replaced.append(text.substr(copiedUpTo, step.position - copiedUpTo));
        replaced.append(replacement);
        copiedUpTo = step.position + findLength;
        from = copiedUpTo;
        ++result.replacements;
        if (observer) {
            observer(step.position);
        }
        if (mode == ReplaceMode::FirstFound) {
            result.outcome = PassOutcome::FileProcessed;
            break;
        }
    }
    if (result.replacements > 0) {
        replaced.append(text.substr(copiedUpTo));
    }
    return result;
}

std::size_t CountAllFound(std::string_view text, ReplacementSearch& search) {
    search.Reset();
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const ReplacementSearch::Result step = search.Next(text, from);
        if (step.event == ReplacementSearch::Event::NotFound) {
            return count;
        }
        if (step.event == ReplacementSearch::Event::Found) {
            ++count;
            from = step.position + search.FindLength();
        } else {
            from = step.position + search.ReplacementLength();
        }
    }
}
