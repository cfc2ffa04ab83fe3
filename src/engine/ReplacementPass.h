#pragma once

#include "CFile.h"
#include "CString.h"
#include "EditSequence.h"
#include "FileIo.h"
#include "FileList.h"
#include "PageCommitter.h"
#include "PageFolders.h"
#include "PageReadAhead.h"
#include "PageRewrite.h"
#include "PassObserver.h"
#include "PassOutcome.h"
#include "RecentChanges.h"
#include "ReplaceMode.h"
#include "SizeRefusal.h"
#include "StreamedPage.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// What a pass over one file left for the run to do.
struct PassResult {
    enum class Next {
        Done,              // nothing: the file needed no rewrite, or a preview kept its new
                           // content
        AwaitsCommit,      // the file was staged: it holds its new content once a commit says so
        ReadAfterCommit,   // the pages staged hold the file: it is to be passed over again once
                           // they have committed; nothing was done
        StoreAfterCommit,  // `page` is to be stored once the pages staged have committed, by
                           // `route`
    };
    PassResult(PassOutcome outcome, Next next = Next::Done) : outcome(outcome), next(next) {}

    PassOutcome outcome;
    Next next;
    PageCommitter::Route route{};
    std::optional<rewriting::PageRewrite> page;
};

// The replacement pass, prepared once for a run's two texts. For each listed file it opens the
// file for reading and writing, reads all of it, replaces in memory, and, when at least one
// replacement was made, hands the page to the run's committer (Pass), which makes it last with
// one write of the file, atomic; the pass never commits: it tells the run what is left to do. A
// file that needs no write is not touched at all. A page larger than `streaming.fromPageSize`
// with one edit and no guard, bound for a committer that writes new versions as it stages, with
// an observer that reads no contents, is never read whole: it is searched in chunks and its new
// version written as it is made (StreamedPage); a page the committer sends another route is then
// read whole after all. So is a large page of a preview that may stream it, its new content made
// and dropped.
//
// No page is held whole past `streaming.mostHeldWhole`, whatever size its status claims: a larger
// page that would be (several edits, an observer that reads contents, a page of several names,
// which is rewritten in place, or one the committer sends another route) is left as it is, unread
// or dropped before it changes, and the observer told why (OnSizeRefused); so is a page that
// claims far more bytes than it holds on disk (MostlyHoles), on every route, before it is read.
// Its outcome is FileNotOpened, and the run goes on.
//
// A file that cannot be opened for reading and writing, one that is not a regular file, one
// that nobody may write to (no write permission bit set, which holds even for the
// administrator), and a name of a file of several in a folder that someone who could not write
// the file may write give FileNotOpened. A failing read, close or staging raises CFileException,
// and exhausted memory CMemoryException; the file then holds what it held before.
class ReplacementPass {
  public:
    ReplacementPass(std::string_view find, std::string_view replacement, FileIo& io,
                    PageCommitter& committer, StreamingSizes streaming = {});
    // The pass of several edits, applied in order, and of a guard on their counts; a page the
    // guard refuses gives OccurrencesDiffer and is not touched.
    ReplacementPass(EditSequence edits, FileIo& io, PageCommitter& committer,
                    StreamingSizes streaming = {});

    // What the edits did to the page of the last Pass that opened its file.
    const EditsResult& LastResult() const { return m_lastResult; }
    const EditSequence& Edits() const { return m_edits; }

    // Runs the pass over one file and says what is left for the run to do; see the class comment.
    // With `ahead`, the file as a reading helper opened and read it, taken unless the pass has
    // written to that file since or a saved copy may stand beside it; a preview takes none.
    PassResult Pass(const CString& path, ReplaceMode mode, PassObserver* observer = nullptr,
                    PageReadAhead* ahead = nullptr);

    // The folders of the pages passed over, which the reading helpers open pages through too.
    PageFolders& Folders() { return m_folders; }
    // The files this pass changed lately, or staged to change, which a page read ahead may
    // predate; the run tells it of what its commits and its rewrites in place did.
    RecentChanges& Changes() { return m_changes; }
    // The page was changed where it stands, by the run after the pass left it, or staged anew
    // by the run.
    void RewroteInPlace(const struct stat& status);
    void StagedAgain(const struct stat& status) { m_changes.Staged(IdentityOf(status)); }

  private:
    enum class Opened { Yes, No, HeldByCommitter };

    // Tells the observer why `path` could not be opened, unless it is a file nobody may write
    // to, which is left alone on purpose.
    void TellNotOpened(const CString& path, int cause, PassObserver* observer);
    // Whether the page opened is a name of a file of several that someone who may write its
    // folder could not write (SeveralNamesRefusal): a second name given to a file that writer
    // may not change, which the run then leaves as it is, told as a page not opened.
    bool LeftForItsNames(const CheckedFile& page, const CString& path, PassObserver* observer);
    // Opens the file, unless the pages staged hold it: its new content is read once they are
    // committed. A page left for its names is not opened.
    Opened Open(CFile& file, const CString& path, PassObserver* observer, bool preview);
    // Takes the file as a reading helper found it, a view of its content in `ahead` when the
    // helper read it, and what the helper's search made of it;
    // opens it as Open does where the helper's look may be out of date.
    Opened TakeReadAhead(CFile& file, const CString& path, PageReadAhead& ahead,
                         PassObserver* observer, std::optional<std::string_view>& content,
                         PageReadAhead::Searched*& searched);
    // Stages the page's new content, with its new version where a helper wrote it.
    PassResult Stage(const CString& path, CFile& file, CString& newContent,
                     std::string_view oldContent, PassOutcome outcome,
                     rewriting::Prerequisites& prerequisites, UniqueFd versionAhead);
    // The pass of a large page bound for the committer, streamed (see the class comment).
    PassResult PassStreamed(const CString& path, CFile& file, ReplaceMode mode,
                            PassObserver* observer, EditSequence::OneEdit edit);
    // The same for a preview's page, whose new content goes nowhere.
    PassResult PreviewStreamed(const CString& path, CFile& file, ReplaceMode mode,
                               PassObserver& observer, EditSequence::OneEdit edit);
    // Tells the observer the page is left unread for its size; its file is the caller's to close.
    PassResult RefusedForSize(const CString& path, const SizeRefusal& refusal,
                              PassObserver* observer);

    EditSequence m_edits;
    EditsResult m_lastResult;
    FileIo& m_io;
    PageCommitter& m_committer;
    StreamingSizes m_streaming;
    PageFolders m_folders;  // the folders of the pages passed over, for the pages after
    // What this pass changed lately, for the pages read ahead.
    RecentChanges m_changes;

    bool ChangedInPlace(const struct stat& status) const {
        return m_changes.WasChangedInPlace(IdentityOf(status));
    }
};
