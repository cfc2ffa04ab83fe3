#pragma once

#include "CString.h"
#include "CommitFailure.h"
#include "CommitPolicy.h"
#include "FileIdentity.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "FlushRing.h"
#include "NewVersion.h"
#include "PageRewrite.h"
#include "SharedFd.h"
#include "UniqueFd.h"

#include <sys/stat.h>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rewriting {

// A folder a batch puts names in, open for its flush after the renames, told apart from the
// batch's other folders by its identity, whatever path led to it.
struct BatchFolder {
    UniqueFd fd;
    FileIdentity identity;
    CString path;  // as first met, for messages
    // Its file system keeps files in memory only: what is written there is flushed by nobody.
    bool heldInMemory = false;
    // The run's descriptor of it that its pages were read by, while the run keeps it open: a
    // page read by it is known to be here without a look.
    SharedFd::Watch readBy = {};
    // The run's descriptor it was opened from, when it was: a file made through that one is on
    // the very mount of `fd`, where a link can name it (another mount of the same folder would
    // refuse the link).
    SharedFd::Watch openedFrom = {};
};

// Where saved copies are made: the folder of a run's copies is found once, not once a copy.
class CopyPlaces {
  public:
    explicit CopyPlaces(FileIo& io) : m_io(io) {}
    // Where the copy at `path` is to be made; its folder's descriptor is held here until a copy
    // in another folder is asked for. Raises CFileException naming `path`.
    Location Of(const CString& path);

  private:
    FileIo& m_io;
    std::optional<std::pair<CString, NewFilePlace>> m_last;  // a folder as given, and as found
};

// A saved copy of a page's old content, written with the page and put in place before it.
struct StagedCopy {
    StagedCopy(FileIo& io, Location where, const CString& path)
        : version(io, std::move(where), path) {}
    NewVersion version;
    std::size_t folder = 0;  // in the batch's folders
    bool placed = false;
};

// A page that joined a batch: its new version, the page it replaces (kept open until the new
// name lasts, so that its blocks are not freed before), and what must last before it changes.
struct StagedPage {
    StagedPage(FileIo& io, Location where, const CString& listedPath)
        : version(io, std::move(where), listedPath) {}
    NewVersion version;  // holding the page it replaces, open until the new name lasts
    std::size_t folder = 0;
    std::deque<StagedCopy> copies;
    std::vector<RecordToFlush> records;
    std::size_t bytes = 0;  // written for it: its new version and its copies
};

// What the commit of a batch did, as a value: the first `renamed` pages hold their new content;
// `failure`, the first failure by page, is what stopped the rest (the pages of a folder that
// could not be flushed are among the renamed, and named by it); the folders whose file system
// gives them no flush are listed by their place in the batch.
struct CommitResult {
    std::size_t renamed = 0;
    std::optional<CommitFailure> failure;
    std::vector<std::size_t> foldersWithoutFlush;
};

// The pages of one commit and what they hold open. A page joins with its new version and its
// copies written; the commit flushes every copy, record and new version together, then puts
// the copies in place, flushes their folders, renames the pages in the order they joined and
// flushes each folder once, all of the commit's folders together. Every flush goes through the
// run's ring. A page stops the commit at the first thing of its own that fails:
// the pages before it are in place, it and those after it keep their old content.
class CommitBatch {
  public:
    enum class Joined { Yes, InPlace };

    CommitBatch(FileIo& io, FlushRing& ring) : m_io(io), m_ring(ring) {}
    // No flush is left in flight on the descriptors that go with the pages.
    ~CommitBatch() { Clear(); }
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    // Writes the page's copies and new version and takes them in, with the page's descriptor
    // and records; InPlace, with nothing taken, for a page a rename would part from a name or
    // an attribute. Raises CFileException, with nothing of the page taken.
    Joined Add(PageRewrite& page, CopyPlaces& copyPlaces);

    bool Empty() const { return m_pages.empty(); }
    const StagedPage& Last() const { return m_pages.back(); }
    bool Holds(const struct stat& status) const;
    BatchFigures Figures() const;
    const CString& FolderPath(std::size_t folder) const { return m_folders[folder].path; }
    const BatchFolder& Folder(std::size_t folder) const { return m_folders[folder]; }

    // Starts the flushes of every copy, record and new version, and goes on at once.
    void StartFlushes();
    // Waits for the flushes and puts the pages in place; calls nothing back.
    CommitResult Finish();
    // Gives up the descriptors of the first `renamed` pages, once their new names last, to
    // `close`, which owns them from then on.
    template <typename Close>
    void ReleaseReplaced(std::size_t renamed, Close close) {
        for (std::size_t i = 0; i < renamed && i < m_pages.size(); ++i) {
            if (const int fd = m_pages[i].version.ReleaseReplaced(); fd >= 0) {
                close(fd);
            }
        }
    }
    // Lets every page go: a new version or copy not put in place is removed.
    void Clear();
    // Lets the page that joined last go, as Clear does; its folders stay.
    void DropLast();

  private:
    struct FlushItem {
        int fd;
        std::size_t page;  // the first page that may not change without it
        const CString* name;
    };
    // A folder to flush, and the first page that may not last without it.
    struct FolderToFlush {
        std::size_t folder;
        std::size_t first;
        int error;  // 0 when it lasts, or its file system flushes no folder
    };
    class Failures;

    std::size_t FolderOf(const Location& where, const CString& listedPath);
    // The batch's folder that is the one the page was read from, opened again from its
    // descriptor when the batch has no page in it yet.
    std::size_t FolderOfPage(const CheckedFile& page, const CString& listedPath);
    void PlaceCopies(Failures& failures, std::size_t& cut, CommitResult& result);
    std::size_t RenamePages(Failures& failures, std::size_t cut);
    void FlushPageFolders(Failures& failures, std::size_t renamed, CommitResult& result);
    // Flushes the folders of m_folderFlushes together, and sets each one's error.
    void FlushFolders(CommitResult& result);
    // 0 when the folder lasts, or was met without a flush (noted in `result`), else the error.
    static int FolderFlushError(int error, std::size_t folder, CommitResult& result);

    FileIo& m_io;
    FlushRing& m_ring;
    std::deque<StagedPage> m_pages;
    std::vector<BatchFolder> m_folders;
    std::map<CString, std::size_t> m_folderBySpelling;
    std::size_t m_bytes = 0;
    std::size_t m_copies = 0;
    std::chrono::steady_clock::time_point m_since;
    std::vector<FlushItem> m_flushItems;
    std::unique_ptr<PendingFlushes> m_flushing;
    // Reserved before any page changes, so that flushing the folders after needs no memory.
    std::vector<FolderToFlush> m_folderFlushes;
    std::vector<int> m_folderErrors;
};

}  // namespace rewriting
