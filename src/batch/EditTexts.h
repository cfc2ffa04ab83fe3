#pragma once

#include "CString.h"
#include "EditSequence.h"

#include <optional>
#include <vector>

// The texts of a run's edits as the command line names them, in order: each --find (or
// --find-file) followed by its --replace (or --replace-file), as many pairs as the run makes;
// or one --edits file of pairs. A lone pair may come in either order.
class EditTexts {
  public:
    void Add(bool isFind, bool fromFile, CString value);
    // --edits FILE; false, with `error` set, when one was given already.
    bool SetEditsFile(CString path, CString& error);

    // The pairs, every text given through a file being that file's exact bytes; nothing, and
    // `error` says why, for a text missing, pairs out of order, a file that cannot be read or a
    // bad --edits file. The texts of the first pair may be empty, which the run tells of itself;
    // those of any later one may not.
    std::optional<std::vector<Edit>> Resolve(CString& error) const;

  private:
    struct Source {
        bool isFind;
        bool fromFile;
        CString value;
    };

    std::vector<Source> m_sources;
    std::optional<CString> m_editsFile;
};
