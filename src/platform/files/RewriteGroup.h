#pragma once

#include "BackgroundFileWork.h"
#include "CString.h"
#include "FileIo.h"
#include "NewVersion.h"
#include "UniqueFd.h"

#include <sys/stat.h>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// A run's rewrites, made durable together. Flushing each file on its own costs the disk a
// journal commit per file, which is nearly all of a run's time; flushed together, many files
// share a few. A page joins the group with its new version written beside it; the group commits
// when it is full, old or holding many descriptors, or when asked: every new version is flushed
// at once, then each takes its file's place in the order the pages joined, then each folder is
// flushed once. Until its commit a page holds its old content; after, its new content, durably.
// A commit may go on while the next pages join: their new versions are written while the disk
// flushes the last ones, which are put in place at the next commit.
//
// A failure leaves what rewriting the pages one by one would have left at the first page that
// failed: the pages before it hold their new content, it and the pages after it their old, and
// no new version is left beside them. The only exception is a folder that cannot be flushed
// after the pages in it were put in place: they all hold their new content, which may not
// survive a power failure. Errors raise CFileException naming the page's listed path.
class RewriteGroup {
  public:
    struct Limits {
        // Pages in one commit; with the commit still flushing, a group holds at most twice as
        // many, each with two descriptors.
        std::size_t pages = 128;
        // The first group is smaller, and each next one twice the last up to `pages`, so that
        // the first lines of a run come at once.
        std::size_t firstPages = 16;
        std::size_t bytes = std::size_t{64} << 20;
        std::chrono::milliseconds age{200};
    };

    // Told, after each commit and before its error is raised, how many of its pages now hold
    // their new content: the first that many of them to join.
    using CommitListener = std::function<void(std::size_t committed)>;

    RewriteGroup(FileIo& io, CommitListener listener, Limits limits);
    explicit RewriteGroup(FileIo& io, CommitListener listener)
        : RewriteGroup(io, std::move(listener), Limits{}) {}
    ~RewriteGroup();
    RewriteGroup(const RewriteGroup&) = delete;
    RewriteGroup& operator=(const RewriteGroup&) = delete;

    // Rewrites the page at `listedPath`, whose open descriptor is `replaced`, with
    // `newContent`: it joins the group, and true is returned. A page that a rename would part
    // from a name or an attribute is rewritten in place instead, right away, after the group
    // commits (false). A full disk, or a lack of descriptors, commits the group and tries the
    // page once more.
    bool Add(const CString& listedPath, std::string_view newContent, std::string_view oldContent,
             UniqueFd replaced);

    // Writes a whole file of the run's own at `path`, where no file is yet (one made there
    // meanwhile is replaced), along with the group's next pages and before any of them: a saved
    // copy of old content, say.
    void AddCopy(const CString& path, std::string_view content);
    // Whether a file of the run's own is to be written at `path` with the group.
    bool Writes(const CString& path) const;
    // Flushes the file open as `fd`, named `name`, with the group's next pages, before any of
    // them is replaced: a record of what they change, say.
    void FlushWith(int fd, const CString& name);

    // Whether a page of the group is the file with this status (its device and inode), so that
    // the group must commit before the file is read again.
    bool Holds(const struct stat& status) const;
    // Pages that joined so far, over every commit.
    std::size_t Added() const { return m_added; }
    // Whether the group should commit now: full, holding many bytes or descriptors, or old.
    bool Due() const;

    // Starts the commit of the pages that joined since the last: their flushes are started and
    // the run goes on meanwhile. The pages of the commit started before are put in place first,
    // once their flushes are done, and told to the listener.
    void StartCommit();
    // Commits every page that joined, and returns when all of them are in place.
    void Commit();

  private:
    struct Page {
        Page(FileIo& io, rewriting::Location where, const CString& listedPath)
            : version(io, std::move(where), listedPath) {}
        rewriting::NewVersion version;
        UniqueFd replaced;  // kept open until the page's folder is flushed
    };
    struct Copy {
        Copy(FileIo& io, rewriting::Location where, const CString& path, std::size_t before)
            : version(io, std::move(where), path), beforePage(before) {}
        rewriting::NewVersion version;
        std::size_t beforePage;  // the first page that may not be replaced without it
    };
    struct Flush {
        int fd;
        CString name;
        std::size_t beforePage;
    };
    // The pages, copies and records of one commit, and what it holds open.
    struct Batch {
        std::deque<Page> pages;
        std::deque<Copy> copies;
        std::vector<Flush> flushes;
        std::map<CString, UniqueFd> folders;  // open, by path, for the flush after the renames
        std::vector<bool> copiesInPlace;      // room kept for the commit's record of its copies
        std::size_t bytes = 0;
        std::chrono::steady_clock::time_point since;  // of its first member, or of its flushes
        std::unique_ptr<PendingFlushes> flushing;
        std::vector<std::size_t> flushedBefore;  // for each flush, the first page that needs it

        bool Empty() const { return pages.empty() && copies.empty() && flushes.empty(); }
        // Lets everything go, without taking memory.
        void Clear();
        std::size_t Descriptors() const;
        bool Holds(const struct stat& status) const;
        bool Writes(const CString& path) const;
    };
    class Failures;

    // Makes the page's new version; false when it must be rewritten in place.
    bool Prepare(const CString& listedPath, std::string_view newContent, UniqueFd& replaced);
    // Opens the folder of a page or copy, once for its batch.
    void OpenFolderOf(const rewriting::Location& where, const CString& listedPath);
    // Where a copy at `path` is to be made.
    rewriting::Location LocateCopy(const CString& path);
    // A page or copy of `bytes` joined: the batch's age and size count it.
    void Joined(std::size_t bytes);
    // Waits for the flushes of the commit started last, and puts its pages in place.
    void FinishCommit();
    std::size_t PutCopiesInPlace(Batch& batch, Failures& failures, std::size_t cut);
    std::size_t PutPagesInPlace(Batch& batch, Failures& failures, std::size_t cut);
    void FlushFolders(Batch& batch, Failures& failures, std::size_t renamedPages);

    FileIo& m_io;
    CommitListener m_listener;
    Limits m_limits;
    std::size_t m_descriptorLimit;
    BackgroundFileWork m_background;  // outlives every page
    // Two batches that take turns, so that passing one on takes no memory.
    Batch m_batches[2];
    Batch* m_open = &m_batches[0];        // joining now
    Batch* m_committing = &m_batches[1];  // flushing, when not empty
    std::size_t m_pageLimit;
    std::size_t m_added = 0;
    // The folder of the last copy, as given and as found.
    std::optional<std::pair<CString, rewriting::Location>> m_copyFolder;
};
