#pragma once

#include "CString.h"
#include "MatchOptions.h"
#include "OccurrenceGuard.h"
#include "PassOutcome.h"
#include "ReplaceMode.h"
#include "ReplacementSearch.h"
#include "TextTransform.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// One find-and-replace pair, and how its text to find is matched.
struct Edit {
    CString find;
    CString replace;
    MatchOptions options = {};
};

// What one edit did to a page.
struct EditOutcome {
    PassOutcome outcome = PassOutcome::TextNotFound;
    std::size_t replacements = 0;
};

// What the edits did to a page, before anything is written.
struct EditsResult {
    // The page's outcome: that of the last edit that replaced anything; when none did, "no
    // replacement needed" if an edit met its replacement text, "text not found" otherwise; or
    // OccurrencesDiffer when the guard left the page alone.
    PassOutcome outcome = PassOutcome::TextNotFound;
    std::size_t replacements = 0;    // of all edits; the page is rewritten exactly when not 0
    std::vector<EditOutcome> edits;  // one per edit, in order; none when the guard left the page
    std::optional<GuardMiss> guardMiss;
};

// The edits of a run, prepared once, applied to each page in the order given, each to the text
// the ones before it left, as `sed -e` scripts are: a page gets all of them or none. Each edit
// is the pass of one pair, with its "already replaced" rule (ReplacementSearch), over the text
// it is given. With a guard, every edit's count of occurrences (as the all-found pass would
// replace them, in the text that edit is given) must satisfy it, or no edit is made. Pure: no
// file is touched.
class EditSequence {
  public:
    // Every text must be non-empty.
    explicit EditSequence(const std::vector<Edit>& edits,
                          std::optional<OccurrenceGuard> guard = std::nullopt);

    std::size_t Size() const { return m_edits.size(); }
    const std::optional<OccurrenceGuard>& Guard() const { return m_guard; }
    // The one edit of a sequence of one; none otherwise.
    std::optional<Edit> OnlyEdit() const;

    // Applies the edits to `text`; `replaced` receives the final text when anything was
    // replaced and is left empty otherwise. The observer hears of each replacement, edit by
    // edit, with its position in the text its edit was given (for the first edit, the page
    // itself); of none on a page the guard refuses.
    EditsResult Apply(std::string_view text, ReplaceMode mode, std::string& replaced,
                      const ReplacementObserver& observer = {});

  private:
    struct PreparedEdit {
        CString replace;
        ReplacementSearch search;
    };

    std::vector<PreparedEdit> m_edits;
    std::optional<OccurrenceGuard> m_guard;
    std::string m_between;                 // the text between two edits
    std::vector<std::size_t> m_positions;  // of the page's replacements, edit by edit
};
