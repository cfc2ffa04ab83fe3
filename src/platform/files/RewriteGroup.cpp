#include "RewriteGroup.h"

#include "CFileException.h"
#include "FileAttributes.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"
#include "PathNames.h"

#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace {

using Step = CFileException::Step;
using rewriting::Location;

// Descriptors left to the rest of the run (its list, its log, the file it reads, a backup's
// records) beside those a group holds.
constexpr std::size_t kDescriptorReserve = 24;
// What a page holds while it waits: its new version and the file it replaces.
constexpr std::size_t kDescriptorsPerPage = 2;

// Errors a commit of the group may cure: the space and descriptors its pages hold are freed.
bool OutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
}

std::size_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// The folder's flush failed after a page in it took its new content. Raised as a plain file
// error, so that nobody takes it for a flush failure of the page being stored right then.
[[noreturn]] void RaiseFolderFailure(int error, const CString& listedPath) {
    throw CFileException(CFolderFlushException(error, listedPath));
}

}  // namespace

// The first failure of a commit by page, kept as raised: what went wrong at the earliest page
// is what the run reports, whatever else failed after it.
class RewriteGroup::Failures {
  public:
    void Record(std::size_t page, std::exception_ptr error) {
        if (page < m_page || !m_error) {
            m_page = page;
            m_error = std::move(error);
        }
    }
    template <typename Raise>
    void Record(std::size_t page, Raise raise) {
        if (page >= m_page && m_error) {
            return;
        }
        try {
            raise();
        } catch (...) {
            m_page = page;
            m_error = std::current_exception();
        }
    }
    bool Any() const { return static_cast<bool>(m_error); }
    void RaiseAny() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

  private:
    std::size_t m_page = std::numeric_limits<std::size_t>::max();
    std::exception_ptr m_error;
};

RewriteGroup::RewriteGroup(FileIo& io, CommitListener listener, Limits limits)
    : m_io(io),
      m_listener(std::move(listener)),
      m_limits(limits),
      m_descriptorLimit(DescriptorLimit()),
      m_pageLimit(std::min(limits.firstPages, limits.pages)) {}

RewriteGroup::~RewriteGroup() {
    // No write-back may still be on its way to a new version about to be closed.
    m_background.SettleWriteBacks();
}

bool RewriteGroup::Add(const CString& listedPath, std::string_view newContent,
                       std::string_view oldContent, UniqueFd replaced) {
    bool joined = false;
    try {
        joined = Prepare(listedPath, newContent, replaced);
    } catch (const CFileException& error) {
        if (!OutOfRoom(error.GetOsError())) {
            throw;
        }
        // What the group holds may be what the page lacks: the group commits, the files it
        // replaced are let go, and the page is tried once more on its own.
        Commit();
        m_background.Settle();
        joined = Prepare(listedPath, newContent, replaced);
    }
    if (!joined) {
        // Whatever joined before the page is done before it, as it would be page by page.
        Commit();
        rewriting::RewriteInPlace(rewriting::Locate(listedPath, m_io), newContent, oldContent,
                                  listedPath, m_io);
        return false;
    }
    ++m_added;
    return true;
}

bool RewriteGroup::Prepare(const CString& listedPath, std::string_view newContent,
                           UniqueFd& replaced) {
    Location where = rewriting::Locate(listedPath, m_io);
    // A second name would be parted from the file by a rename.
    if (where.status.st_nlink > 1) {
        return false;
    }
    OpenFolderOf(where, listedPath);
    Page& page = m_open->pages.emplace_back(m_io, std::move(where), listedPath);
    try {
        page.version.Write(newContent);
    } catch (const rewriting::AttributesNotCarried&) {
        m_open->pages.pop_back();
        return false;
    } catch (...) {
        m_open->pages.pop_back();
        throw;
    }
    m_background.StartWriteBack(page.version.Fd());
    page.replaced = std::move(replaced);
    Joined(newContent.size());
    return true;
}

void RewriteGroup::OpenFolderOf(const Location& where, const CString& listedPath) {
    // Opened now, so that a folder that cannot be opened stops the page before anything changes.
    if (!m_open->folders.contains(where.folder)) {
        m_open->folders.emplace(where.folder, rewriting::OpenFolder(m_io, where, listedPath));
    }
}

rewriting::Location RewriteGroup::LocateCopy(const CString& path) {
    // A run's copies go to one folder: it is found once.
    const CString folder = ::FolderOf(path);
    if (!m_copyFolder || m_copyFolder->first != folder) {
        m_copyFolder.emplace(folder, rewriting::LocateNew(path, m_io));
    }
    Location where = m_copyFolder->second;
    where.status.st_mode = S_IFREG | 0600;  // a saved content is its owner's alone
    where.name = NameOf(path);
    where.target = JoinPath(where.folder, where.name);
    return where;
}

void RewriteGroup::AddCopy(const CString& path, std::string_view content) {
    Location where = LocateCopy(path);
    OpenFolderOf(where, path);
    Copy& copy = m_open->copies.emplace_back(m_io, std::move(where), path, m_open->pages.size());
    try {
        m_open->copiesInPlace.reserve(m_open->copies.size());
        copy.version.Write(content);
    } catch (...) {
        m_open->copies.pop_back();
        throw;
    }
    m_background.StartWriteBack(copy.version.Fd());
    Joined(content.size());
}

void RewriteGroup::Joined(std::size_t bytes) {
    if (m_open->pages.size() + m_open->copies.size() == 1) {
        m_open->since = std::chrono::steady_clock::now();
    }
    m_open->bytes += bytes;
}

bool RewriteGroup::Batch::Writes(const CString& path) const {
    return std::any_of(copies.begin(), copies.end(),
                       [&](const Copy& copy) { return copy.version.ListedPath() == path; });
}

bool RewriteGroup::Writes(const CString& path) const {
    return m_open->Writes(path) || m_committing->Writes(path);
}

void RewriteGroup::FlushWith(int fd, const CString& name) {
    const bool known = std::any_of(m_open->flushes.begin(), m_open->flushes.end(),
                                   [&](const Flush& flush) { return flush.fd == fd; });
    if (!known) {
        m_open->flushes.push_back({fd, name, m_open->pages.size()});
    }
}

bool RewriteGroup::Batch::Holds(const struct stat& status) const {
    return std::any_of(pages.begin(), pages.end(), [&](const Page& page) {
        const struct stat& held = page.version.Where().status;
        return held.st_dev == status.st_dev && held.st_ino == status.st_ino;
    });
}

bool RewriteGroup::Holds(const struct stat& status) const {
    return m_open->Holds(status) || m_committing->Holds(status);
}

void RewriteGroup::Batch::Clear() {
    flushing.reset();  // first, so that no flush is left in flight on what goes next
    pages.clear();
    copies.clear();
    flushes.clear();
    folders.clear();
    flushedBefore.clear();
    bytes = 0;
}

std::size_t RewriteGroup::Batch::Descriptors() const {
    return pages.size() * kDescriptorsPerPage + copies.size() + folders.size();
}

bool RewriteGroup::Due() const {
    const auto now = std::chrono::steady_clock::now();
    // A commit under way is finished in time, for its lines.
    if (!m_committing->Empty() && now - m_committing->since >= m_limits.age) {
        return true;
    }
    if (m_open->pages.empty() && m_open->copies.empty()) {
        return false;
    }
    // Room for one more page and its folder, beside what the rest of the run needs.
    const std::size_t held = m_open->Descriptors() + m_committing->Descriptors();
    return m_open->pages.size() >= m_pageLimit || m_open->bytes >= m_limits.bytes ||
           held + kDescriptorsPerPage + 1 + kDescriptorReserve >= m_descriptorLimit ||
           now - m_open->since >= m_limits.age;
}

void RewriteGroup::Commit() {
    StartCommit();
    FinishCommit();
}

void RewriteGroup::StartCommit() {
    FinishCommit();
    if (m_open->Empty()) {
        return;
    }
    // Every write-back asked for is under way before the flushes, and done with the descriptors.
    m_background.SettleWriteBacks();
    // Every new version and record to disk at once: the copies and records, then the pages.
    std::vector<int> fds;
    std::vector<std::size_t>& before = m_open->flushedBefore;
    fds.reserve(m_open->copies.size() + m_open->flushes.size() + m_open->pages.size());
    before.reserve(fds.capacity());
    for (const Copy& copy : m_open->copies) {
        fds.push_back(copy.version.Fd());
        before.push_back(copy.beforePage);
    }
    for (const Flush& flush : m_open->flushes) {
        fds.push_back(flush.fd);
        before.push_back(flush.beforePage);
    }
    for (std::size_t i = 0; i < m_open->pages.size(); ++i) {
        fds.push_back(m_open->pages[i].version.Fd());
        before.push_back(i);
    }
    m_open->flushing = m_io.StartFdatasyncAll(std::move(fds));
    m_open->since = std::chrono::steady_clock::now();
    std::swap(m_open, m_committing);
    m_pageLimit = std::min(m_limits.pages, m_pageLimit * 2);
}

void RewriteGroup::FinishCommit() {
    if (m_committing->Empty()) {
        return;
    }
    Batch& batch = *m_committing;
    Failures failures;
    std::size_t cut = batch.pages.size();  // the pages before it may be put in place

    // The first page that lacks a flush, and every page after it, keeps its old content.
    std::vector<int> errors;
    batch.flushing->Wait(errors);
    const std::size_t copies = batch.copies.size();
    const std::size_t flushes = batch.flushes.size();
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (errors[k] == 0) {
            continue;
        }
        const CString& name = k < copies ? batch.copies[k].version.ListedPath()
                              : k < copies + flushes
                                  ? batch.flushes[k - copies].name
                                  : batch.pages[k - copies - flushes].version.ListedPath();
        failures.Record(batch.flushedBefore[k],
                        [&] { throw CFileException(Step::Flush, errors[k], name); });
        cut = std::min(cut, batch.flushedBefore[k]);
    }

    cut = PutCopiesInPlace(batch, failures, cut);
    const std::size_t renamed = PutPagesInPlace(batch, failures, cut);
    FlushFolders(batch, failures, renamed);

    // The replaced files' last close frees their blocks: only now that their new versions'
    // names last, and away from the run.
    for (std::size_t i = 0; i < renamed; ++i) {
        if (const int fd = batch.pages[i].replaced.Release(); fd >= 0) {
            m_background.Close(fd);
        }
    }
    // The new versions not put in place go; on a failure the run stops here, and the pages that
    // joined since keep their old content too.
    m_background.SettleWriteBacks();
    batch.Clear();
    if (failures.Any()) {
        m_open->Clear();
    }
    m_listener(renamed);
    failures.RaiseAny();
}

// Once the first file is put in place the commit goes to its end without taking memory, so
// that every page put in place is told to the listener.
std::size_t RewriteGroup::PutCopiesInPlace(Batch& batch, Failures& failures, std::size_t cut) {
    std::vector<bool>& renamed = batch.copiesInPlace;
    renamed.assign(batch.copies.size(), false);
    for (std::size_t k = 0; k < batch.copies.size(); ++k) {
        Copy& copy = batch.copies[k];
        if (copy.beforePage >= cut) {
            continue;
        }
        try {
            copy.version.PutInPlaceOfNone();
            renamed[k] = true;
        } catch (...) {
            failures.Record(copy.beforePage, std::current_exception());
            cut = copy.beforePage;
        }
    }
    // The copies' names must last before any page they stand for is replaced.
    for (const auto& [folder, fd] : batch.folders) {
        std::size_t first = batch.copies.size();
        for (std::size_t k = 0; k < batch.copies.size() && first == batch.copies.size(); ++k) {
            if (renamed[k] && batch.copies[k].version.Where().folder == folder) {
                first = k;
            }
        }
        if (first == batch.copies.size() || m_io.Fsync(fd.Get()) == 0) {
            continue;
        }
        const int error = errno;
        const Copy& copy = batch.copies[first];
        failures.Record(copy.beforePage,
                        [&] { RaiseFolderFailure(error, copy.version.ListedPath()); });
        cut = std::min(cut, copy.beforePage);
    }
    return cut;
}

std::size_t RewriteGroup::PutPagesInPlace(Batch& batch, Failures& failures, std::size_t cut) {
    for (std::size_t i = 0; i < cut; ++i) {
        try {
            batch.pages[i].version.PutInPlace();
        } catch (...) {
            failures.Record(i, std::current_exception());
            return i;
        }
    }
    return cut;
}

void RewriteGroup::FlushFolders(Batch& batch, Failures& failures, std::size_t renamedPages) {
    // Each folder once; on a failure the first page put in place there is the one named.
    for (const auto& [folder, fd] : batch.folders) {
        std::size_t first = renamedPages;
        for (std::size_t i = 0; i < renamedPages && first == renamedPages; ++i) {
            if (batch.pages[i].version.Where().folder == folder) {
                first = i;
            }
        }
        if (first == renamedPages || m_io.Fsync(fd.Get()) == 0) {
            continue;
        }
        const int error = errno;
        failures.Record(
            first, [&] { RaiseFolderFailure(error, batch.pages[first].version.ListedPath()); });
    }
}
