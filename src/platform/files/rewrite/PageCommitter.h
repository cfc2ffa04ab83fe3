#pragma once

#include "CString.h"
#include "CommitFailure.h"
#include "PageRewrite.h"

#include <sys/stat.h>
#include <cstddef>
#include <optional>
#include <vector>

// How a run's rewritten pages are made to last: the pass hands each page over (Stage), the run
// says when to commit and is told what each commit did as a value. A run's own is its group
// (RewriteGroup), which stages many pages and commits them together.
class PageCommitter {
  public:
    // Where a page went.
    enum class Route {
        Joined,       // it is staged, and holds its new content once a commit says so
        CommitFirst,  // the pages staged hold the room it lacks (disk, descriptors): stage it
                      // again, as the last try, once they have committed
        InPlace,      // a rename would part it from a name or an attribute: rewrite it in place
                      // once the pages staged before it have committed
    };

    // What a commit did: the first `renamed` pages of the commit, in the order they were
    // staged, hold their new content; `failure` stopped the rest; the folders whose file system
    // gives them no flush, each named once in a run.
    struct Committed {
        bool finished = false;  // a commit was under way, and is over
        std::size_t renamed = 0;
        std::optional<CommitFailure> failure;
        std::vector<CString> foldersWithoutFlush;
    };

    virtual ~PageCommitter() = default;

    // Stages the page, taking its descriptor; or says the route it must take instead, with
    // nothing of it kept. `lastTry` for a page sent CommitFirst before, where a lack of room
    // raises as any failure does. Raises CFileException naming the page or its copy; nothing of
    // the page is kept then.
    virtual Route Stage(rewriting::PageRewrite& page, bool lastTry) = 0;
    // Whether staging writes a page's new version as it goes: a version a reading helper wrote
    // ahead may then be adopted, and a large page's new content streamed into it, never held
    // whole.
    virtual bool WritesNewVersions() const = 0;

    // Whether a page staged and not yet committed is the file with this status (its device and
    // inode), so that it must be committed before the file is read again.
    virtual bool Holds(const struct stat& status) const = 0;
    // Whether a commit is due.
    virtual bool Due() const = 0;
    // Starts the commit of the pages staged since the last; a commit under way is finished
    // first. What a commit that finished did is returned.
    virtual Committed StartCommit() = 0;
    // Finishes the commit under way, if any, and returns what it did.
    virtual Committed FinishCommit() = 0;
    // Lets every page staged and not committed go: none of them changes.
    virtual void Drop() = 0;
    // Lets the page staged last go, when the pass that staged it fails before it is done: it
    // does not change with the others.
    virtual void DropLast() = 0;
};
