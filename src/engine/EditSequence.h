#pragma once

#include "CString.h"
#include "MakeMatcher.h"
#include "MatchBudget.h"
#include "MatchOptions.h"
#include "MatchRefusal.h"
#include "Matcher.h"
#include "OccurrenceGuard.h"
#include "PassOutcome.h"
#include "ReplaceMode.h"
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
    // OccurrencesDiffer when the guard left the page alone, MatchLeftAsIs when a matcher did.
    PassOutcome outcome = PassOutcome::TextNotFound;
    std::size_t replacements = 0;  // of all edits; the page is rewritten exactly when not 0
    // One per edit, in order; none when the guard or a matcher left the page.
    std::vector<EditOutcome> edits;
    std::optional<GuardMiss> guardMiss;
    std::optional<MatchMiss> matchMiss;
};

// An edit whose text cannot be matched as asked: which one, from 0 in the order given, and why.
struct EditRefusal {
    std::size_t edit = 0;
    MatcherError error;
};

// The edits of a run, prepared once, applied to each page in the order given, each to the text
// the ones before it left, as `sed -e` scripts are: a page gets all of them or none. Each edit
// is the pass of one pair, with its "already replaced" rule (ReplacementSearch), over the text
// it is given. With a guard, every edit's count of occurrences (as the all-found pass would
// replace them, in the text that edit is given) must satisfy it, or no edit is made; a matcher
// that refuses the page leaves it as it is too. Pure: no file is touched.
class EditSequence {
  public:
    // The first edit whose text cannot be matched as asked; none when all can.
    static std::optional<EditRefusal> Check(const std::vector<Edit>& edits,
                                            const MatchBudget& budget = {});

    // Every text must be non-empty, and every edit pass Check: raises std::invalid_argument
    // otherwise.
    explicit EditSequence(const std::vector<Edit>& edits,
                          std::optional<OccurrenceGuard> guard = std::nullopt,
                          const MatchBudget& budget = {});

    std::size_t Size() const { return m_edits.size(); }
    const std::optional<OccurrenceGuard>& Guard() const { return m_guard; }
    // The one edit of a sequence of one, and a matcher of its own; none otherwise.
    struct OneEdit {
        Edit edit;
        EditMatcher matcher;
    };
    std::optional<OneEdit> OnlyEdit() const;

    // Applies the edits to `text`; `replaced` receives the final text when anything was
    // replaced and is left empty otherwise. The observer hears of each replacement, edit by
    // edit, with its position in the text its edit was given (for the first edit, the page
    // itself); of none on a page the guard refuses.
    EditsResult Apply(std::string_view text, ReplaceMode mode, std::string& replaced,
                      const ReplacementObserver& observer = {});

  private:
    struct PreparedEdit {
        Edit edit;
        EditMatcher matcher;
    };

    std::vector<PreparedEdit> m_edits;
    std::optional<OccurrenceGuard> m_guard;
    std::string m_between;                 // the text between two edits
    std::vector<ReplacementMade> m_spans;  // of the page's replacements, edit by edit
};
