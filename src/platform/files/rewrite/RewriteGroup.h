#pragma once

#include "BackgroundFileWork.h"
#include "CString.h"
#include "CommitBatch.h"
#include "CommitPolicy.h"
#include "FileIo.h"
#include "FlushRing.h"
#include "FolderFlush.h"
#include "PageCommitter.h"
#include "PageRewrite.h"

#include <sys/stat.h>
#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

// A run's rewrites, made durable together. Flushing each file on its own costs the disk a
// journal commit per file, which is nearly all of a run's time; flushed together, many files
// share a few. A page is staged with its new version written beside it; a commit flushes every
// new version at once, then each takes its file's place in the order the pages were staged, then
// the folders are flushed, each once and all together (CommitBatch); one ring, set up once,
// takes the flushes of every commit of the run. Until its commit a page holds its old content;
// after, its new content, durably. A commit may be under way while the next pages are staged:
// their new versions are written while the disk flushes the last ones.
//
// The group decides nothing on its own: the run asks where a page goes (Stage), when to commit
// (Due), starts a commit and finishes it, and is told what each commit did as a value. A failure
// leaves what rewriting the pages one by one would have left at the first page that failed,
// once the run lets the pages after it go (Drop); the one exception is a folder that cannot be
// flushed after the pages in it took their new content.
class RewriteGroup final : public PageCommitter {
  public:
    using Limits = CommitLimits;

    // `whileWaiting` is called while a commit waits for the disk, at most a fraction of a paint
    // tick apart (FlushRing).
    explicit RewriteGroup(FileIo& io, Limits limits = {}, std::function<void()> whileWaiting = {});
    RewriteGroup(const RewriteGroup&) = delete;
    RewriteGroup& operator=(const RewriteGroup&) = delete;

    // Stages the page: its copies and new version are written, and it joins the group, taking
    // its descriptor; or the route it must take instead, with nothing of it kept. As the last
    // try, a lack of room raises as any failure does. Raises CFileException naming the page or
    // its copy; nothing of the page is kept then.
    Route Stage(rewriting::PageRewrite& page, bool lastTry) override;
    bool WritesNewVersions() const override { return true; }

    // Whether a page of the group is the file with this status (its device and inode), so that
    // the group must commit before the file is read again.
    bool Holds(const struct stat& status) const override;
    // Whether a commit is due: the open pages are many, large, hold many descriptors or are
    // old, or the commit under way is old.
    bool Due() const override;
    // Whether a commit is under way, started and not finished.
    bool Committing() const { return !m_committing->Empty(); }

    // Starts the commit of the pages staged since the last: their flushes run while the run
    // goes on. A commit under way is finished first, and what it did is returned.
    Committed StartCommit() override;
    // Finishes the commit under way, if any: its pages are put in place.
    Committed FinishCommit() override;
    // Lets every page staged and not committed go, in the open batch and the one under way:
    // none of them changes.
    void Drop() override;
    // Lets the page staged last go, when the pass that staged it fails before it is done: it
    // does not change with the others.
    void DropLast() override { m_open->DropLast(); }

  private:
    FileIo& m_io;
    Limits m_limits;
    std::size_t m_descriptorLimit;
    std::size_t m_pageLimit;
    // The write-backs and the closes of a commit's replaced files; it owns every descriptor it
    // is handed.
    BackgroundFileWork m_background;
    rewriting::CopyPlaces m_copyPlaces;
    // Every flush of every commit goes through it; it outlives the batches that use it.
    FlushRing m_ring;
    // Two batches that take turns, so that passing one on takes no memory.
    rewriting::CommitBatch m_batches[2];
    rewriting::CommitBatch* m_open;             // staging now
    rewriting::CommitBatch* m_committing;       // flushing, when not empty
    FoldersWithoutFlush m_foldersWithoutFlush;  // named already
};
