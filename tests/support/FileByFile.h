#pragma once

#include "CFile.h"
#include "CFileException.h"
#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "PageCommitter.h"
#include "PageRewrite.h"
#include "RenameRewrite.h"
#include "ReplacementPass.h"
#include "ReplacementRun.h"

#include <sys/stat.h>
#include <exception>
#include <string_view>
#include <utility>

// Each page rewritten on its own as the pass hands it over, before the next page is read: by a
// rename, its folder flushed at once, or, where a rename would part it from a name or an
// attribute, where it stands by the run, as a page of a group is. What a run leaves this way is
// the measure a run in a group is held to: the same files, lines and errors, but for a folder
// that cannot be flushed.
class FileByFile final : public PageCommitter {
  public:
    explicit FileByFile(FileIo& io) : m_io(io) {}

    Route Stage(rewriting::PageRewrite& page, bool /*lastTry*/) override {
        m_done = {};
        // The reading is over, and its close reported, before the page changes.
        CFile reading(m_io);
        reading.Adopt(std::move(page.replaced), page.listedPath);
        reading.EndReading();
        page.replaced = reading.Release();
        if (page.replaced.status.st_nlink > 1) {
            return Route::InPlace;
        }
        rewriting::MakePrerequisitesLast(page, m_io);
        page.prerequisites = {};  // they last now, whichever way the page goes
        try {
            if (!rewriting::ReplaceByRename(rewriting::LocateOpened(page.replaced),
                                            page.WholeNewContent().value(), page.listedPath,
                                            m_io)) {
                return Route::InPlace;
            }
        } catch (const CFolderFlushException& failure) {
            // The page holds its new content: it has its line before the folder's error stops
            // the run.
            m_done.failure = failure.Error();
        }
        m_done.finished = true;
        m_done.renamed = 1;
        return Route::Joined;
    }
    // Pages are read whole, never streamed, and the helpers write no versions ahead of them.
    bool WritesNewVersions() const override { return false; }

    bool Holds(const struct stat& /*status*/) const override { return false; }
    // The page rewritten last is told of before the next one is read.
    bool Due() const override { return m_done.finished; }
    Committed StartCommit() override { return std::exchange(m_done, {}); }
    Committed FinishCommit() override { return std::exchange(m_done, {}); }
    // Every page changed as it was staged: none waits to be let go.
    void Drop() override {}
    void DropLast() override {}

  private:
    FileIo& m_io;
    Committed m_done;  // what staging the last page did, until a commit tells of it
};

// Raised by FileByFilePass when the file holds its new content and its folder could not be
// flushed after: the pass's outcome stands, and the folder's error, kept as a value, is
// raised again by RaiseError.
class CommittedFileException : public std::exception {
  public:
    CommittedFileException(PassOutcome outcome, CommitFailure error)
        : m_outcome(outcome), m_error(std::move(error)) {}

    PassOutcome Outcome() const { return m_outcome; }
    // Raises the folder's error, a CFileException, again.
    [[noreturn]] void RaiseError() const { RaiseCommitFailure(m_error); }
    const char* what() const noexcept override {
        return "the file was rewritten, then its folder could not be flushed";
    }

  private:
    PassOutcome m_outcome;
    CommitFailure m_error;
};

// A pass over one file at a time, each rewritten on its own (FileByFile) before ReplaceInFile
// returns, as a run would after the pass: the observer hears AfterRewrite once the file holds
// its new content.
class FileByFilePass {
  public:
    FileByFilePass(std::string_view find, std::string_view replacement, FileIo& io)
        : m_io(io), m_committer(io), m_pass(find, replacement, io, m_committer) {}

    // Raises CFileException as the pass and the rewrite do, the file then as it was; a file that
    // holds its new content when its folder could not be flushed raises CommittedFileException.
    PassOutcome ReplaceInFile(const CString& path, ReplaceMode mode,
                              PassObserver* observer = nullptr) {
        PassResult result = m_pass.Pass(path, mode, observer);
        if (result.next == PassResult::Next::StoreAfterCommit) {
            const struct stat status = result.page->replaced.status;
            rewriting::RewriteInPlaceAfterPrerequisites(*result.page, m_io);
            m_pass.RewroteInPlace(status);
        } else if (result.next == PassResult::Next::AwaitsCommit) {
            const PageCommitter::Committed done = m_committer.StartCommit();
            m_pass.Changes().Committed(done.renamed);
            if (done.failure) {
                if (observer != nullptr) {
                    observer->AfterRewrite(path);
                }
                throw CommittedFileException(result.outcome, *done.failure);
            }
        } else {
            return result.outcome;
        }
        if (observer != nullptr) {
            observer->AfterRewrite(path);
        }
        return result.outcome;
    }

  private:
    FileIo& m_io;
    FileByFile m_committer;
    ReplacementPass m_pass;
};

// How a test's run makes its rewrites last: with the rest of a group, as the tool's runs do, or
// each file on its own (FileByFile).
enum class CommitMode { Grouped, EachFile };

inline RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink,
                             PassObserver* observer, CommitMode commit) {
    if (commit == CommitMode::Grouped) {
        return RunReplacement(request, io, sink, observer);
    }
    FileByFile eachFile(io);
    return RunReplacement(request, io, sink, observer, eachFile);
}
