/*
 * Applies a list of edits to a page one after another, each working on the text the previous ones
 * left, and treats them as all or nothing: one refusal or one wrong occurrence count leaves the
 * page as it was. The matchers are made once in the constructor and used again for each page.
 * Apply also keeps its second buffer and the list of spans in the object, so one object can work
 * on only one page at a time.
 */
#include "EditSequence.h"

#include <stdexcept>
#include <utility>

// Makes each matcher just to see whether it can be made, and reports the first that cannot with
// its index. The constructor throws for such an edit, so callers who want a refusal instead call
// this first.
std::optional<EditRefusal> EditSequence::Check(const std::vector<Edit>& edits,
                                               const MatchBudget& budget) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto made = MakeMatcher(edits[i].find, edits[i].replace, edits[i].options, budget);
        if (auto* error = std::get_if<MatcherError>(&made)) {
            return EditRefusal{i, std::move(*error)};
        }
    }
    return std::nullopt;
}

namespace {

EditMatcher MatcherOf(const Edit& edit, const MatchBudget& budget) {
    auto made = MakeMatcher(edit.find, edit.replace, edit.options, budget);
    if (auto* error = std::get_if<MatcherError>(&made)) {
        throw std::invalid_argument(error->message);
    }
    return std::get<EditMatcher>(std::move(made));
}

// The page's outcome by the rule EditsResult states.
PassOutcome PageOutcome(const std::vector<EditOutcome>& edits) {
    bool metReplacement = false;
    // Goes from the last edit back, so the last one that replaced something decides, even if later
    // edits found nothing. An empty list gives TextNotFound.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        if (edit->replacements > 0) {
            return edit->outcome;
        }
        metReplacement = metReplacement || edit->outcome == PassOutcome::NoReplacementNeeded;
    }
    return metReplacement ? PassOutcome::NoReplacementNeeded : PassOutcome::TextNotFound;
}

}  // namespace

EditSequence::EditSequence(const std::vector<Edit>& edits, std::optional<OccurrenceGuard> guard,
                           const MatchBudget& budget)
    : m_guard(guard) {
    m_edits.reserve(edits.size());
    for (const Edit& edit : edits) {
        m_edits.push_back({edit, MatcherOf(edit, budget)});
    }
}

// Gives nothing for an empty sequence as well as for several edits.
std::optional<EditSequence::OneEdit> EditSequence::OnlyEdit() const {
    if (m_edits.size() != 1) {
        return std::nullopt;
    }
    return OneEdit{m_edits[0].edit, m_edits[0].matcher};
}

EditsResult EditSequence::Apply(std::string_view text, ReplaceMode mode, std::string& replaced,
                                const ReplacementObserver& observer) {
    EditsResult result;
    result.edits.resize(m_edits.size());
    replaced.clear();
    // Empties `replaced`, which may already hold the work of earlier edits. Each caller passes a
    // fresh result, so those edits' counts are not reported either.
    const auto leaveAsIs = [&](EditsResult left) {
        replaced.clear();
        return left;
    };
    // Where the text each edit is given lives: the page, then `replaced` once an edit has
    // replaced, the one after writing into `m_between` and the two trading places.
    std::string_view current = text;
    bool changed = false;
    // The observer hears of the replacements once every edit has let the page through.
    m_spans.clear();
    ReplacementObserver keepSpan;
    if (observer) {
        keepSpan = [this](const ReplacementMade& span) { m_spans.push_back(span); };
    }
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        Matcher& matcher = *m_edits[i].matcher;
        // Counted in the text this edit is given, not in the original page: after "a" became "b"
        // throughout "aa", an edit looking for "b" meets 2 occurrences. The count comes before the
        // replacing.
        if (m_guard) {
            const TransformResult found = CountAllFound(current, matcher);
            if (found.refusal) {
                EditsResult left;
                left.outcome = PassOutcome::MatchLeftAsIs;
                left.matchMiss = MatchMiss{i, *found.refusal};
                return leaveAsIs(std::move(left));
            }
            if (!m_guard->Allows(found.replacements)) {
                EditsResult left;
                left.guardMiss = GuardMiss{i, found.replacements};
                left.outcome = PassOutcome::OccurrencesDiffer;
                return leaveAsIs(std::move(left));
            }
        }
        const TransformResult step = TransformText(current, matcher, mode, m_between, keepSpan);
        if (step.refusal) {
            EditsResult left;
            left.outcome = PassOutcome::MatchLeftAsIs;
            left.matchMiss = MatchMiss{i, *step.refusal};
            return leaveAsIs(std::move(left));
        }
        result.edits[i] = {step.outcome, step.replacements};
        result.replacements += step.replacements;
        if (step.replacements > 0) {
            // The next edit then reads `replaced` and writes `m_between`, never the same buffer.
            // `current` has to be set again after the swap, as its old view no longer shows the
            // newest text.
            std::swap(replaced, m_between);
            current = replaced;
            changed = true;
        }
    }
    // An edit can also empty a page, so callers tell that from an unchanged page by the
    // replacement count, not by an empty `replaced`.
    if (!changed) {
        replaced.clear();
    }
    // Without an observer nothing was kept, so the empty observer is not called.
    for (const ReplacementMade& span : m_spans) {
        observer(span);
    }
    result.outcome = PageOutcome(result.edits);
    return result;
}
