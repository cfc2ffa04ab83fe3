#pragma once

#include <string_view>

#include "CString.h"
#include "FileIo.h"
#include "PassOutcome.h"
#include "ReplaceMode.h"
#include "ReplacementSearch.h"
#include "TextTransform.h"

// Observes a pass from outside without taking part in it: sees the file's content and where
// the replacements went before anything is written, and may veto the write. A preview uses it
// to write nothing, a backup to save the old content first.
class PassObserver {
  public:
    virtual ~PassObserver() = default;
    virtual void OnReplacement(std::size_t /*originalPosition*/) {}
    // Called once the new content is known and before it is written; returns whether to write.
    virtual bool BeforeRewrite(const CString& /*path*/, std::string_view /*oldContent*/,
                               std::string_view /*newContent*/) {
        return true;
    }
    // Called once the new content is in place; not when the write was vetoed or failed.
    virtual void AfterRewrite(const CString& /*path*/) {}
};

// The replacement pass, prepared once for a run's two texts. For each listed file it opens the
// file for reading and writing, reads all of it, replaces in memory, and writes the file once,
// atomically, when at least one replacement was made. A file that needs no write is not touched at
// all.
//
// A file that cannot be opened for reading and writing, one that is not a regular file, and
// one that nobody may write to (no write permission bit set, which holds even for the
// administrator) give FileNotOpened. A failing read, close or rewrite raises CFileException, and
// exhausted memory CMemoryException; the file then holds what it held before.
class ReplacementPass {
  public:
    ReplacementPass(std::string_view find, std::string_view replacement, FileIo& io);

    // Runs the pass over one file; see the class comment.
    PassOutcome ReplaceInFile(const CString& path, ReplaceMode mode,
                              PassObserver* observer = nullptr);

  private:
    CString m_strReplace;
    ReplacementSearch m_search;
    FileIo& m_io;
};
