#include "RewriteGroup.h"

#include "CFileException.h"
#include "FileAttributes.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"

#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <limits>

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
        m_closer.Settle();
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
    FolderOf(where, listedPath);
    Page& page = m_pages.emplace_back(m_io, std::move(where), listedPath, UniqueFd());
    try {
        page.version.Write(newContent);
    } catch (const rewriting::AttributesNotCarried&) {
        m_pages.pop_back();
        return false;
    } catch (...) {
        m_pages.pop_back();
        throw;
    }
    m_io.StartWriteBack(page.version.Fd());
    page.replaced = std::move(replaced);
    Joined(newContent.size());
    return true;
}

int RewriteGroup::FolderOf(const Location& where, const CString& listedPath) {
    auto found = m_folders.find(where.folder);
    if (found == m_folders.end()) {
        // Opened now, so that a folder that cannot be opened stops the page before anything
        // changes.
        found =
            m_folders.emplace(where.folder, rewriting::OpenFolder(m_io, where, listedPath)).first;
    }
    return found->second.Get();
}

void RewriteGroup::AddCopy(const CString& path, std::string_view content) {
    Location where = rewriting::LocateNew(path, m_io);
    FolderOf(where, path);
    Copy& copy = m_copies.emplace_back(m_io, std::move(where), path, m_pages.size());
    try {
        m_copiesInPlace.reserve(m_copies.size());
        copy.version.Write(content);
    } catch (...) {
        m_copies.pop_back();
        throw;
    }
    m_io.StartWriteBack(copy.version.Fd());
    Joined(content.size());
}

void RewriteGroup::Joined(std::size_t bytes) {
    if (m_pages.size() + m_copies.size() == 1) {
        m_oldest = std::chrono::steady_clock::now();
    }
    m_bytes += bytes;
}

bool RewriteGroup::Writes(const CString& path) const {
    return std::any_of(m_copies.begin(), m_copies.end(),
                       [&](const Copy& copy) { return copy.version.ListedPath() == path; });
}

void RewriteGroup::FlushWith(int fd, const CString& name) {
    const bool known = std::any_of(m_flushes.begin(), m_flushes.end(),
                                   [&](const Flush& flush) { return flush.fd == fd; });
    if (!known) {
        m_flushes.push_back({fd, name, m_pages.size()});
    }
}

bool RewriteGroup::Holds(const struct stat& status) const {
    return std::any_of(m_pages.begin(), m_pages.end(), [&](const Page& page) {
        const struct stat& held = page.version.Where().status;
        return held.st_dev == status.st_dev && held.st_ino == status.st_ino;
    });
}

std::size_t RewriteGroup::HeldDescriptors() const {
    return m_pages.size() * kDescriptorsPerPage + m_copies.size() + m_folders.size();
}

bool RewriteGroup::Due() const {
    if (m_pages.empty() && m_copies.empty()) {
        return false;
    }
    // Room for one more page and its folder, beside what the rest of the run needs.
    const std::size_t nextPage = kDescriptorsPerPage + 1;
    return m_pages.size() >= m_pageLimit || m_bytes >= m_limits.bytes ||
           HeldDescriptors() + nextPage + kDescriptorReserve >= m_descriptorLimit ||
           std::chrono::steady_clock::now() - m_oldest >= m_limits.age;
}

void RewriteGroup::Commit() {
    if (m_pages.empty() && m_copies.empty() && m_flushes.empty()) {
        return;
    }
    Failures failures;
    std::size_t cut = m_pages.size();  // the pages before it may be put in place

    // Every new version and record to disk at once; the first page that lacks one, and every
    // page after it, keeps its old content.
    std::vector<int> fds;
    std::vector<std::size_t> before;
    fds.reserve(m_copies.size() + m_flushes.size() + m_pages.size());
    before.reserve(fds.capacity());
    for (const Copy& copy : m_copies) {
        fds.push_back(copy.version.Fd());
        before.push_back(copy.beforePage);
    }
    for (const Flush& flush : m_flushes) {
        fds.push_back(flush.fd);
        before.push_back(flush.beforePage);
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        fds.push_back(m_pages[i].version.Fd());
        before.push_back(i);
    }
    std::vector<int> errors;
    m_io.FdatasyncAll(fds, errors);
    for (std::size_t k = 0; k < fds.size(); ++k) {
        if (errors[k] == 0) {
            continue;
        }
        const std::size_t copies = m_copies.size();
        const std::size_t flushes = m_flushes.size();
        const CString& name = k < copies ? m_copies[k].version.ListedPath()
                              : k < copies + flushes
                                  ? m_flushes[k - copies].name
                                  : m_pages[k - copies - flushes].version.ListedPath();
        failures.Record(before[k], [&] { throw CFileException(Step::Flush, errors[k], name); });
        cut = std::min(cut, before[k]);
    }

    cut = PutCopiesInPlace(failures, cut);
    const std::size_t renamed = PutPagesInPlace(failures, cut);
    FlushFolders(failures, renamed);

    // The replaced files' last close frees their blocks: only now that their new versions'
    // names last, and away from the run.
    for (std::size_t i = 0; i < renamed; ++i) {
        const int fd = m_pages[i].replaced.Release();
        if (fd >= 0) {
            m_closer.Close(fd);
        }
    }
    m_pages.clear();
    m_copies.clear();
    m_flushes.clear();
    m_folders.clear();
    m_bytes = 0;
    m_pageLimit = std::min(m_limits.pages, m_pageLimit * 2);

    m_listener(renamed);
    failures.RaiseAny();
}

// Once the first file is put in place the commit goes to its end without taking memory, so
// that every page put in place is told to the listener.
std::size_t RewriteGroup::PutCopiesInPlace(Failures& failures, std::size_t cut) {
    std::vector<bool>& renamed = m_copiesInPlace;
    renamed.assign(m_copies.size(), false);
    for (std::size_t k = 0; k < m_copies.size(); ++k) {
        Copy& copy = m_copies[k];
        if (copy.beforePage >= cut) {
            continue;
        }
        try {
            copy.version.PutInPlace();
            renamed[k] = true;
        } catch (...) {
            failures.Record(copy.beforePage, std::current_exception());
            cut = copy.beforePage;
        }
    }
    // The copies' names must last before any page they stand for is replaced.
    for (const auto& [folder, fd] : m_folders) {
        std::size_t first = m_copies.size();
        for (std::size_t k = 0; k < m_copies.size() && first == m_copies.size(); ++k) {
            if (renamed[k] && m_copies[k].version.Where().folder == folder) {
                first = k;
            }
        }
        if (first == m_copies.size() || m_io.Fsync(fd.Get()) == 0) {
            continue;
        }
        const int error = errno;
        const Copy& copy = m_copies[first];
        failures.Record(copy.beforePage,
                        [&] { RaiseFolderFailure(error, copy.version.ListedPath()); });
        cut = std::min(cut, copy.beforePage);
    }
    return cut;
}

std::size_t RewriteGroup::PutPagesInPlace(Failures& failures, std::size_t cut) {
    for (std::size_t i = 0; i < cut; ++i) {
        try {
            m_pages[i].version.PutInPlace();
        } catch (...) {
            failures.Record(i, std::current_exception());
            return i;
        }
    }
    return cut;
}

void RewriteGroup::FlushFolders(Failures& failures, std::size_t renamedPages) {
    // Each folder once; on a failure the first page put in place there is the one named.
    for (const auto& [folder, fd] : m_folders) {
        std::size_t first = renamedPages;
        for (std::size_t i = 0; i < renamedPages && first == renamedPages; ++i) {
            if (m_pages[i].version.Where().folder == folder) {
                first = i;
            }
        }
        if (first == renamedPages || m_io.Fsync(fd.Get()) == 0) {
            continue;
        }
        const int error = errno;
        failures.Record(first,
                        [&] { RaiseFolderFailure(error, m_pages[first].version.ListedPath()); });
    }
}
