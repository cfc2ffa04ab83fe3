#include "CommitBatch.h"

#include "CFileException.h"
#include "FileAttributes.h"
#include "FileIdentity.h"
#include "FolderFlush.h"
#include "PathNames.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// The folder could not be flushed after its pages took their new content: every one of them is
// named, since none of their new names may last.
[[noreturn]] void RaiseFolderFailure(int error, const std::deque<StagedPage>& pages,
                                     std::size_t renamed, std::size_t folder) {
    // With pages 0 and 2 of three renamed in this folder, this gives their two names joined by a
    // comma, and a count of 2. Pages at or past `renamed` are left out, since they still have
    // their old content.
    CString names;
    std::size_t count = 0;
    for (std::size_t i = 0; i < renamed; ++i) {
        if (pages[i].folder == folder) {
            names += count++ == 0 ? "" : ", ";
            names += pages[i].version.ListedPath();
        }
    }
    throw CFolderFlushException(error, names, count);
}

}  // namespace

Location CopyPlaces::Of(const CString& path) {
    // The folder is compared as spelled: another spelling of the same folder is simply located
    // again.
    const CString folder = ::FolderOf(path);
    if (!m_last || m_last->first != folder) {
        // LocateNew runs before the remembered folder is replaced, so if it raises, the previous
        // one is still held.
        m_last.emplace(folder, LocateNew(path, m_io));
    }
    // A copy of the remembered place, so that the name and mode set below do not leak into the
    // next call.
    Location where = m_last->second.where;
    where.status.st_mode = S_IFREG | 0600;  // a saved content is its owner's alone
    where.name = NameOf(path);
    where.target = JoinPath(where.folder, where.name);
    return where;
}

// The first failure of a commit by page, kept as a value: what went wrong at the earliest page
// is what the run reports, whatever else failed after it.
class CommitBatch::Failures {
  public:
    template <typename Raise>
    void Record(std::size_t page, Raise raise) {
        if (page >= m_page && m_error) {
            return;
        }
        try {
            raise();
        } catch (const CFileException& failure) {
            m_page = page;
            m_error = failure.Error();
        } catch (const std::bad_alloc&) {
            m_page = page;
            m_error = OutOfMemory{};
        }
    }
    void Record(std::size_t page) {
        Record(page, [] { throw; });
    }
    const std::optional<CommitFailure>& Error() const { return m_error; }

  private:
    std::size_t m_page = std::numeric_limits<std::size_t>::max();
    std::optional<CommitFailure> m_error;
};

// Finds the folder by spelling first, then by identity, so that two paths to one folder share an
// index and thus one flush.
std::size_t CommitBatch::FolderOf(const Location& where, const CString& listedPath) {
    if (const auto known = m_folderBySpelling.find(where.folder);
        known != m_folderBySpelling.end()) {
        return known->second;
    }
    // Opened now, so that a folder that cannot be opened stops the page before anything changes.
    UniqueFd fd = OpenFolder(m_io, where, listedPath);
    struct stat status {};
    if (m_io.Fstat(fd.Get(), &status) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    std::size_t index = 0;
    while (index < m_folders.size() && m_folders[index].identity != IdentityOf(status)) {
        ++index;
    }
    // When the identity is already known, the descriptor just opened goes at return and the batch
    // keeps its first one.
    if (index == m_folders.size()) {
        // Asked before the push below, which moves `fd` away.
        const bool inMemory = m_io.HeldInMemory(fd.Get());
        m_folders.push_back({std::move(fd), IdentityOf(status), where.folder, inMemory});
    }
    // Remembered for a known folder too, so the next copy given with this spelling needs no open.
    m_folderBySpelling.emplace(where.folder, index);
    return index;
}

// Tries the cheapest test first: the run's descriptor, then the identity by a status call, and
// last a new descriptor for the batch. A folder added here is not entered by spelling, so a copy
// going there is matched by identity in FolderOf.
std::size_t CommitBatch::FolderOfPage(const CheckedFile& page, const CString& listedPath) {
    for (std::size_t index = 0; index < m_folders.size(); ++index) {
        if (page.folder.Is(m_folders[index].readBy)) {
            return index;
        }
    }
    struct stat status {};
    if (m_io.Fstat(page.folder.Get(), &status) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    for (std::size_t index = 0; index < m_folders.size(); ++index) {
        if (m_folders[index].identity == IdentityOf(status)) {
            // Later pages read by this descriptor now match in the first loop. `openedFrom` stays
            // as it was, because the batch's own descriptor did not come from this one.
            m_folders[index].readBy = page.folder.Watched();
            return index;
        }
    }
    // Opening "." relative to the descriptor gives the very folder the page was read from, even if
    // its path has since come to lead elsewhere.
    UniqueFd folder(m_io, m_io.OpenAt(page.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    const bool inMemory = m_io.HeldInMemory(folder.Get());
    m_folders.push_back({std::move(folder), IdentityOf(status), ::FolderOf(page.path), inMemory,
                         page.folder.Watched(), page.folder.Watched()});
    return m_folders.size() - 1;
}

CommitBatch::Joined CommitBatch::Add(PageRewrite& page, CopyPlaces& copyPlaces) {
    // A second name would be parted from the file by a rename.
    if (page.replaced.status.st_nlink > 1) {
        return Joined::InPlace;
    }
    // The page is renamed over in the very folder it was read from, the batch's descriptor of it.
    Location where = LocateOpened(page.replaced);
    const std::size_t folder = FolderOfPage(page.replaced, page.listedPath);
    where.folderFd = m_folders[folder].fd.Get();
    StagedPage& staged = m_pages.emplace_back(m_io, std::move(where), page.listedPath);
    staged.folder = folder;
    // The bytes each copy of the old content took.
    std::uint64_t oldSize = 0;
    // Stages the page's copies and new version; false when one of them cannot take all it is to
    // have, and the page is to be rewritten in place instead.
    const auto stage = [&] {
        for (const CString& path : page.prerequisites.copiesOfOldContent) {
            Location at = copyPlaces.Of(path);
            const std::size_t copyFolder = FolderOf(at, path);
            at.folderFd = m_folders[copyFolder].fd.Get();
            StagedCopy& copy = staged.copies.emplace_back(m_io, std::move(at), path);
            copy.folder = copyFolder;
            const std::optional<std::uint64_t> copied = page.WriteOldContent(copy.version, m_io);
            if (!copied) {
                return false;
            }
            oldSize = *copied;
        }
        staged.records = page.prerequisites.records;
        // A version written ahead is adopted only where the page was read through the descriptor
        // this folder was opened from: it was made on that very mount, where a link can name it.
        return page.WriteNewVersion(staged.version,
                                    page.replaced.folder.Is(m_folders[folder].openedFrom));
    };
    bool carried = false;
    try {
        carried = stage();
    } catch (...) {
        m_pages.pop_back();
        throw;
    }
    if (!carried) {
        m_pages.pop_back();
        return Joined::InPlace;
    }
    staged.version.HoldReplaced(std::move(page.replaced.file));
    if (m_pages.size() == 1) {
        m_since = std::chrono::steady_clock::now();
    }
    staged.bytes = page.NewContentSize() + staged.copies.size() * oldSize;
    m_bytes += staged.bytes;
    m_copies += staged.copies.size();
    return Joined::Yes;
}

bool CommitBatch::Holds(const struct stat& status) const {
    return std::any_of(m_pages.begin(), m_pages.end(), [&](const StagedPage& page) {
        const struct stat& held = page.version.Where().status;
        return SameFile(held, status);
    });
}

BatchFigures CommitBatch::Figures() const {
    // all_of is true for no folders at all, hence the separate test: an empty batch does not count
    // as held in memory.
    const bool inMemory = !m_folders.empty() && std::all_of(m_folders.begin(), m_folders.end(),
                                                            [](const BatchFolder& folder) {
                                                                return folder.heldInMemory;
                                                            });
    return {m_pages.size(),
            m_bytes,
            m_pages.size() * kDescriptorsPerPage + m_copies + m_folders.size(),
            m_since,
            m_pages.empty(),
            inMemory};
}

void CommitBatch::StartFlushes() {
    // The copies and records first, then the pages: all to disk at once.
    // A file in a folder kept in memory has nothing to flush.
    m_flushItems.clear();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        for (const StagedCopy& copy : m_pages[i].copies) {
            if (!m_folders[copy.folder].heldInMemory) {
                // The item points at the name instead of copying it, so the pages must stay until
                // Finish has read the errors.
                m_flushItems.push_back({copy.version.Fd(), i, &copy.version.ListedPath()});
            }
        }
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        for (const RecordToFlush& record : m_pages[i].records) {
            // Pages may share a record. If pages 1 and 3 both need descriptor 9, it is flushed
            // once, for page 1; should that fail, the commit stops at page 1 and so page 3 keeps
            // its old content as well.
            const bool known =
                std::any_of(m_flushItems.begin(), m_flushItems.end(),
                            [&](const FlushItem& item) { return item.fd == record.fd; });
            if (!known) {
                m_flushItems.push_back({record.fd, i, &record.name});
            }
        }
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_folders[m_pages[i].folder].heldInMemory) {
            m_flushItems.push_back({m_pages[i].version.Fd(), i, &m_pages[i].version.ListedPath()});
        }
    }
    // Same order as m_flushItems: Finish finds the item of the k-th error by that index.
    std::vector<int> fds;
    fds.reserve(m_flushItems.size());
    for (const FlushItem& item : m_flushItems) {
        fds.push_back(item.fd);
    }
    m_flushing = m_io.StartFsyncAll(std::move(fds), m_ring);
    // From here the batch's time counts from the start of its flushes, no longer from its first
    // page.
    m_since = std::chrono::steady_clock::now();
}

CommitResult CommitBatch::Finish() {
    CommitResult result;
    Failures failures;
    std::size_t cut = m_pages.size();  // the pages before it may change
    // Room for the whole result now: once a page changed, the commit goes on without memory.
    result.foldersWithoutFlush.reserve(m_folders.size());
    // One entry per folder is the most a round of folder flushes needs, and clearing a vector
    // keeps its room, so both rounds fit in this.
    m_folderFlushes.reserve(m_folders.size());
    m_folderErrors.reserve(m_folders.size());

    std::vector<int> errors;
    m_flushing->Wait(errors);
    m_flushing.reset();
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (errors[k] != 0) {
            const FlushItem& item = m_flushItems[k];
            failures.Record(item.page,
                            [&] { throw CFileException(Step::Flush, errors[k], *item.name); });
            // With five pages and failed flushes for pages 3 and 1, the cut ends at 1 and only
            // page 0 may change.
            cut = std::min(cut, item.page);
        }
    }
    PlaceCopies(failures, cut, result);
    result.renamed = RenamePages(failures, cut);
    FlushPageFolders(failures, result.renamed, result);
    result.failure = failures.Error();
    return result;
}

void CommitBatch::PlaceCopies(Failures& failures, std::size_t& cut, CommitResult& result) {
    for (std::size_t i = 0; i < cut; ++i) {
        for (StagedCopy& copy : m_pages[i].copies) {
            try {
                copy.version.PutInPlaceOfNone();
                copy.placed = true;
            } catch (...) {
                failures.Record(i);
                // Lowering the cut to this page also ends the outer loop. Copies of this page
                // placed before the failure stay marked as placed.
                cut = i;
                break;
            }
        }
    }
    // The copies' names must last before any page they stand for changes.
    m_folderFlushes.clear();
    for (std::size_t folder = 0; folder < m_folders.size(); ++folder) {
        std::size_t first = m_pages.size();
        // Looks at every page, not just those before the cut, so that a copy placed for the page
        // that failed has its folder flushed too. `first` left at the page count means no copy was
        // placed in this folder.
        for (std::size_t i = 0; i < m_pages.size() && first == m_pages.size(); ++i) {
            for (const StagedCopy& copy : m_pages[i].copies) {
                first = copy.placed && copy.folder == folder ? i : first;
            }
        }
        if (first != m_pages.size()) {
            m_folderFlushes.push_back({folder, first, 0});
        }
    }
    FlushFolders(result);
    for (const FolderToFlush& flush : m_folderFlushes) {
        if (flush.error != 0) {
            const CString& name = m_pages[flush.first].copies.front().version.ListedPath();
            failures.Record(flush.first,
                            [&] { throw CFileException(Step::FlushFolder, flush.error, name); });
            cut = std::min(cut, flush.first);
        }
    }
}

std::size_t CommitBatch::RenamePages(Failures& failures, std::size_t cut) {
    for (std::size_t i = 0; i < cut; ++i) {
        try {
            m_pages[i].version.PutInPlace();
        } catch (...) {
            failures.Record(i);
            // Pages 0 to i - 1 are renamed, which makes i their count. Failures recorded earlier
            // lie at the cut or after it, so this one takes their place.
            return i;
        }
    }
    return cut;
}

void CommitBatch::FlushPageFolders(Failures& failures, std::size_t renamed, CommitResult& result) {
    m_folderFlushes.clear();
    for (std::size_t folder = 0; folder < m_folders.size(); ++folder) {
        std::size_t first = renamed;
        for (std::size_t i = 0; i < renamed && first == renamed; ++i) {
            // With four pages renamed in folders 0, 1, 1, 0, folder 0 gets first page 0 and folder
            // 1 gets first page 1.
            first = m_pages[i].folder == folder ? i : first;
        }
        if (first != renamed) {
            m_folderFlushes.push_back({folder, first, 0});
        }
    }
    FlushFolders(result);
    for (const FolderToFlush& flush : m_folderFlushes) {
        if (flush.error != 0) {
            // The renames are not undone: `renamed` keeps its value and the failure alone tells
            // that the names may not last.
            failures.Record(flush.first, [&] {
                RaiseFolderFailure(flush.error, m_pages, renamed, flush.folder);
            });
        }
    }
}

void CommitBatch::FlushFolders(CommitResult& result) {
    if (m_folderFlushes.empty()) {
        return;
    }
    try {
        std::vector<int> fds;
        fds.reserve(m_folderFlushes.size());
        for (const FolderToFlush& flush : m_folderFlushes) {
            fds.push_back(m_folders[flush.folder].fd.Get());
        }
        m_io.StartFsyncAll(std::move(fds), m_ring)->Wait(m_folderErrors);
    } catch (const std::bad_alloc&) {
        // Pages may have changed already: without the memory to flush their folders together,
        // each is flushed on its own, into room reserved before anything changed.
        m_folderErrors.clear();
        for (const FolderToFlush& flush : m_folderFlushes) {
            m_folderErrors.push_back(m_io.Fsync(m_folders[flush.folder].fd.Get()) == 0 ? 0 : errno);
        }
    }
    for (std::size_t k = 0; k < m_folderFlushes.size(); ++k) {
        m_folderFlushes[k].error =
            FolderFlushError(m_folderErrors[k], m_folderFlushes[k].folder, result);
    }
}

int CommitBatch::FolderFlushError(int error, std::size_t folder, CommitResult& result) {
    if (FolderFlushOf(error) != FolderFlush::Unsupported) {
        return error;
    }
    // A folder can be flushed twice in a commit, for its copies and for its pages. Listing it once
    // also keeps the list within the room reserved in Finish.
    if (std::find(result.foldersWithoutFlush.begin(), result.foldersWithoutFlush.end(), folder) ==
        result.foldersWithoutFlush.end()) {
        result.foldersWithoutFlush.push_back(folder);
    }
    return 0;
}

void CommitBatch::DropLast() {
    if (m_pages.empty()) {
        return;
    }
    // The totals are taken off while the page is still there to be read.
    m_copies -= m_pages.back().copies.size();
    m_bytes -= m_pages.back().bytes;
    m_pages.pop_back();
}

void CommitBatch::Clear() {
    m_flushing.reset();  // first, so that no flush is left in flight on what goes next
    // Pages go before folders, since their locations carry the numbers of descriptors that
    // m_folders owns. The spellings go along with the folders, as their indices would point at
    // nothing.
    m_pages.clear();
    m_folders.clear();
    m_folderBySpelling.clear();
    m_flushItems.clear();
    m_bytes = 0;
    m_copies = 0;
}

}  // namespace rewriting
