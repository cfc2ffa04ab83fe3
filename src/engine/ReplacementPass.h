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

// Where a pass takes a file's content from and puts its new content, in place of the files
// themselves: a preview keeps new content in memory.
class PageStore {
  public:
    virtual ~PageStore() = default;
    // The content of `file`, open for reading and writing at its first byte.
    virtual CString Load(CFile& file) = 0;
    // Puts `newContent` in place of `oldContent` in the file at `path`, loaded from `file`,
    // which is still open and is the store's to close or keep. True when the content is in place
    // on return.
    virtual bool Store(const CString& path, CFile& file, std::string_view newContent,
                       std::string_view oldContent) = 0;
    // Whether the page open with this status may be passed over in chunks, read from the file
    // and its new content stored nowhere.
    virtual bool MayStream(const struct stat& /*status*/) const { return false; }
};

// Observes a pass from outside without taking part in it: sees the file's content and where
// the replacements went before anything is written, and may veto the write. A preview uses it
// to write nothing, a backup to save the old content first.
class PassObserver {
  public:
    virtual ~PassObserver() = default;
    // The run has read its list: these are the files its passes will meet, in order.
    virtual void OnListRead(const FileList& /*entries*/) {}
    virtual void OnReplacement(const ReplacementMade& /*span*/) {}
    // The edits are applied to the page in memory: what they did, and the new content (empty
    // when nothing was replaced); told of every page opened, before anything is written.
    virtual void OnEdited(const CString& /*path*/, std::string_view /*oldContent*/,
                          std::string_view /*newContent*/, const EditsResult& /*result*/) {}
    // The file could not be opened, for this cause (an errno value), and is logged as not found;
    // not told of a file left alone because nobody may write to it.
    virtual void OnFileNotOpened(const CString& /*path*/, int /*cause*/) {}
    // Called once the new content is known and before it is stored; returns whether to store it.
    // `page` is the page as the pass opened it, its folder and itself, which whatever the
    // observer needs to know of it (where it is, its mode) is taken from: its path is not looked
    // up again. What must last before the file changes (a saved copy of its old content, say)
    // goes into `prerequisites`, when given, and is made to last with the file whichever way it
    // is rewritten; with none, the observer makes it last before it returns.
    virtual bool BeforeRewrite(const CString& /*path*/, const CheckedFile& /*page*/,
                               std::string_view /*oldContent*/, std::string_view /*newContent*/,
                               rewriting::Prerequisites* /*prerequisites*/) {
        return true;
    }
    // Called once the new content is stored, which for a page of a group is once the group has
    // committed it, in the order of the list; not when storing was vetoed or failed.
    virtual void AfterRewrite(std::string_view /*path*/) {}
    // Where the pass loads and stores pages instead of the files themselves: a preview's
    // overlay. None for the files.
    virtual PageStore* Pages() { return nullptr; }
    // Whether the observer reads the contents it is given. One that does not lets a large page
    // be streamed: it then hears of the page's replacements while they are made, is asked
    // BeforeStreamedRewrite, and told OnStreamedEdited once the edits are made; a copy of the
    // old content it asks for is copied from the page.
    virtual bool ReadsContents() const { return true; }
    // Whether the observer of a streamed page wants the digests of its contents; it is then
    // asked BeforeStreamedRewrite instead of BeforeRewrite.
    virtual bool WantsDigests() const { return false; }
    // OnEdited of a streamed page: what it is told in place of the contents.
    virtual void OnStreamedEdited(const CString& path, const StreamedFacts& /*facts*/,
                                  const EditsResult& result) {
        OnEdited(path, {}, {}, result);
    }
    // BeforeRewrite of a streamed page of a group: its contents' digests, and the page as the
    // pass opened it, from whose file a copy of its old content asked for in `prerequisites` is
    // made.
    virtual bool BeforeStreamedRewrite(const CString& path, const CheckedFile& page,
                                       const PageDigests& /*digests*/,
                                       rewriting::Prerequisites& prerequisites) {
        return BeforeRewrite(path, page, {}, {}, &prerequisites);
    }
    // The page is left as it is, unread, for its size (SizeRefusal), as a page that cannot be
    // opened is: its line is that of a page not found. Told as a page not opened for EFBIG
    // unless the observer words the refusal itself.
    virtual void OnSizeRefused(const CString& path, const SizeRefusal& /*refusal*/) {
        OnFileNotOpened(path, EFBIG);
    }
};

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
