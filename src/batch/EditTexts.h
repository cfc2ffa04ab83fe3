#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "MakeMatcher.h"
#include "MatchOptions.h"

#include <cstddef>
#include <optional>
#include <vector>

// Where one pair of a run was given, to name it in a message: on the command line, or on its
// lines of the --edits file.
struct EditPlace {
    CString find;  // "текст поиска пары №2", "файл правок edits.txt, строка 4: текст поиска"
    CString replace;  // the same for the text that replaces it
    // For a pair of the --edits file, its texts as the file writes them, escapes and all.
    std::optional<CString> findWritten;
    std::optional<CString> replaceWritten;
};

// The pairs of a run, in order, and where each was given.
struct GivenEdits {
    std::vector<Edit> edits;
    std::vector<EditPlace> places;
};

// The texts of a run's edits as the command line names them, in order: each --find (or
// --find-file) followed by its --replace (or --replace-file), as many pairs as the run makes;
// or one --edits file of pairs. A lone pair may come in either order.
class EditTexts {
  public:
    void Add(bool isFind, bool fromFile, CString value);
    // --edits FILE; false, with `error` set, when one was given already.
    bool SetEditsFile(CString path, CString& error);

    // The pairs, every text given through a file being that file's exact bytes, each matched as
    // `choices` say unless its own line of the --edits file says otherwise; nothing, and `error`
    // says why, for a text missing, pairs out of order, a file that cannot be read or a bad
    // --edits file. The texts of the first pair may be empty, which the run tells of itself;
    // those of any later one may not.
    std::optional<GivenEdits> Resolve(const MatchOptions& choices, CString& error) const;

  private:
    struct Source {
        bool isFind;
        bool fromFile;
        CString value;
    };

    std::vector<Source> m_sources;
    std::optional<CString> m_editsFile;
};

// What the tool says of a pair that cannot be matched as asked: where it was given, how far
// into its text the fault was seen, and why. `offset` counts bytes of the text as it was given,
// its escapes undone; the message counts them as the text is written.
CString EditRefusalText(const EditPlace& place, const MatcherError& error, std::size_t offset);
