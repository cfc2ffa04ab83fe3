/*
 * Runs a fixed list of edits over one page after another, each edit working on the text the
 * previous one left. The searches are prepared once at construction, while the working buffers are
 * members reused by each page, so calls of Apply on one object must not overlap. A guard miss at
 * any edit discards the whole page's result.
 */
#include "EditSequence.h"

#include <utility>

EditSequence::EditSequence(const std::vector<Edit>& edits, std::optional<OccurrenceGuard> guard)
    : m_guard(guard) {
    m_edits.reserve(edits.size());
    for (const Edit& edit : edits) {
        m_edits.push_back({edit.replace, ReplacementSearch(edit.find, edit.replace)});
    }
}

namespace {

// The page's outcome by the rule EditsResult states.
PassOutcome PageOutcome(const std::vector<EditOutcome>& edits) {
    // Walks from the last edit back, so with 2, 0 and 0 replacements the first edit's outcome is
    // the page's. The flag matters only when no edit replaced anything.
    bool metReplacement = false;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        if (edit->replacements > 0) {
            return edit->outcome;
        }
        metReplacement = metReplacement || edit->outcome == PassOutcome::NoReplacementNeeded;
    }
    return metReplacement ? PassOutcome::NoReplacementNeeded : PassOutcome::TextNotFound;
}

}  // namespace

std::optional<Edit> EditSequence::OnlyEdit() const {
    if (m_edits.size() != 1) {
        return std::nullopt;
    }
    return Edit{CString(m_edits[0].search.Find()), m_edits[0].replace};
}

EditsResult EditSequence::Apply(std::string_view text, ReplaceMode mode, std::string& replaced,
                                const ReplacementObserver& observer) {
    EditsResult result;
    result.edits.resize(m_edits.size());
    replaced.clear();
    // Where the text each edit is given lives: the page, then `replaced` once an edit has
    // replaced, the one after writing into `m_between` and the two trading places.
    std::string_view current = text;
    bool changed = false;
    // The observer hears of the replacements once the guard has let every edit through.
    m_positions.clear();
    ReplacementObserver keepPosition;
    if (observer) {
        keepPosition = [this](std::size_t position) { m_positions.push_back(position); };
    }
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        PreparedEdit& edit = m_edits[i];
        if (m_guard) {
            // Counted in `current`, so replacements by earlier edits can change whether a later
            // edit passes the guard.
            const std::size_t found = CountAllFound(current, edit.search);
            if (!m_guard->Allows(found)) {
                // Earlier edits may already have filled `replaced` and the counts; both are reset
                // so that no half-edited page gets out.
                replaced.clear();
                result.edits.clear();
                result.guardMiss = GuardMiss{i, found};
                result.outcome = PassOutcome::OccurrencesDiffer;
                result.replacements = 0;
                return result;
            }
        }
        const TransformResult step =
            TransformText(current, edit.search, edit.replace, mode, m_between, keepPosition);
        result.edits[i] = {step.outcome, step.replacements};
        result.replacements += step.replacements;
        if (step.replacements > 0) {
            // After the swap the previous text lies in `m_between`, which the next edit
            // overwrites, so `current` must be pointed at `replaced` at once.
            std::swap(replaced, m_between);
            current = replaced;
            changed = true;
        }
    }
    if (!changed) {
        replaced.clear();
    }
    // Without an observer no position was kept, so the empty function is never called.
    for (const std::size_t position : m_positions) {
        observer(position);
    }
    result.outcome = PageOutcome(result.edits);
    return result;
}
