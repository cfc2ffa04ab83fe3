#include "PageReadAhead.h"

#include "DescriptorLimit.h"
#include "FileBytes.h"
#include "NewVersion.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

// How far ahead of the run the helpers read, in pages, and how many pages a helper takes on at a
// time: one wake-up for several pages, each handed over as soon as it is read. While the run
// puts a commit's pages in place the helpers read on, as far as the window: a process allowed
// many descriptors reads further, so that they are still busy when the run comes back. Only
// pages up to kMostBytesReadAhead are read; a larger one is only opened and left to the run to
// read, as it reads large pages.
constexpr std::size_t kWindow = 64;
constexpr std::size_t kWideWindow = 128;
constexpr std::size_t kDescriptorsForWideWindow = 4096;
constexpr std::size_t kBatch = 8;
constexpr std::size_t kMostBytesReadAhead = 128 * 1024;
constexpr unsigned kMostHelpers = 4;
constexpr unsigned kFewestCores = 4;
constexpr std::size_t kFewestDescriptors = 1024;

// Blocks every signal of the calling thread for as long as it lives; threads started meanwhile
// keep them blocked.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_before);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t m_before;
};

}  // namespace

ListReadAhead::ListReadAhead(FileIo& io, PageFolders& folders, const RecentChanges& changes,
                             const FileList& entries, const EditSequence& edits, ReplaceMode mode,
                             unsigned helpers, bool writeVersions, std::uint64_t roomLeftFree)
    : m_io(io),
      m_folders(folders),
      m_changes(changes),
      m_entries(entries),
      m_mode(mode),
      m_writeVersions(writeVersions),
      m_roomLeftFree(roomLeftFree),
      m_edits(helpers, edits),
      m_window(Window()),
      m_slots(m_window) {
    m_spare.reserve(m_window);
    m_helpers.reserve(helpers);
    // The helpers start with every signal blocked, so that a signal that stops the run reaches
    // the run, and no call of a helper's is cut short by one.
    const SignalsBlocked blocked;
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            m_helpers.emplace_back([this, i] { Help(m_edits[i]); });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the run goes on with those it has
        }
    }
}

ListReadAhead::~ListReadAhead() {
    {
        const std::lock_guard hold(m_lock);
        m_stop = true;
    }
    m_room.notify_all();
    m_helpers.clear();  // joins them
}

std::size_t ListReadAhead::Window() {
    return DescriptorLimit() >= kDescriptorsForWideWindow ? kWideWindow : kWindow;
}

std::size_t ListReadAhead::MostDescriptorsHeld() {
    return 3 * Window();
}

unsigned ListReadAhead::HelpersForThisMachine() {
    // With fewer cores the helpers and the run take turns on them, and the hand-over costs
    // more than the reading it spares the run. The pages waiting hold descriptors, which a
    // process allowed few of keeps for the group's pages.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < kFewestCores || DescriptorLimit() < kFewestDescriptors
               ? 0
               : std::min(cores / 2, kMostHelpers);
}

PageReadAhead ListReadAhead::Take(std::size_t index) {
    std::unique_lock hold(m_lock);
    Slot& slot = m_slots[index % m_window];
    if (!(slot.page && slot.index == index) && m_nextToRead <= index) {
        // No helper has come to the page yet: the run reads it itself rather than wait.
        m_nextToRead = index + 1;
        m_nextToTake = index + 1;
        PageBytes memory;
        if (!m_spare.empty()) {
            memory = std::move(m_spare.back());
            m_spare.pop_back();
        }
        hold.unlock();
        // The run went past what the helpers were given: each may have room now.
        m_room.notify_all();
        const std::uint64_t startedAt = m_changes.Now();
        PageReadAhead page = Read(m_entries[index], std::move(memory), nullptr);
        page.startedAt = startedAt;
        return page;
    }
    m_taking = true;
    m_ready.wait(hold, [&] { return slot.page && slot.index == index; });
    m_taking = false;
    PageReadAhead page = std::move(*slot.page);
    slot.page.reset();
    m_nextToTake = index + 1;
    hold.unlock();
    WakeHelpers(index + 1);
    return page;
}

void ListReadAhead::GiveBack(PageBytes bytes) {
    const std::lock_guard hold(m_lock);
    if (m_spare.size() < m_window) {
        m_spare.push_back(std::move(bytes));
    }
}

void ListReadAhead::StopWritingVersions() {
    std::unique_lock hold(m_lock);
    m_writeVersions = false;
    for (Slot& slot : m_slots) {
        if (slot.page && slot.page->searched) {
            slot.page->searched->versionAhead = UniqueFd();
        }
    }
    // A version being written as the run stops them takes room too, until it is let go.
    m_ready.wait(hold, [this] { return m_versionsBeingWritten == 0; });
}

void ListReadAhead::WriteVersion(PageReadAhead& page) {
    // On a disk near full, what a version written ahead holds could be what a page rewritten in
    // place, a copy or the log needs: the run writes each version itself there, as it comes.
    const std::optional<std::uint64_t> free = m_io.FreeBytes(page.file->folder.Get());
    if (!free || *free < m_roomLeftFree) {
        return;
    }
    {
        const std::lock_guard hold(m_lock);
        if (!m_writeVersions) {
            return;
        }
        ++m_versionsBeingWritten;
    }
    PageReadAhead::Searched& searched = *page.searched;
    searched.versionAhead = rewriting::WriteVersionAhead(m_io, *page.file, searched.newContent);
    bool stopped = false;
    {
        const std::lock_guard hold(m_lock);
        --m_versionsBeingWritten;
        stopped = !m_writeVersions;
    }
    if (stopped) {
        searched.versionAhead = UniqueFd();
        m_ready.notify_all();
    }
}

void ListReadAhead::WakeHelpers(std::size_t taken) {
    // A batch's worth of room is room for one helper: waking the others would only cost the run
    // their wake-ups.
    if (taken % kBatch == 0) {
        m_room.notify_one();
    }
}

void ListReadAhead::Help(EditSequence& edits) {
    // On the helper's stack: a helper takes no memory of its own but for what it reads.
    std::array<PageBytes, kBatch> memory;
    for (;;) {
        std::size_t first = 0;
        std::size_t end = 0;
        std::uint64_t startedAt = 0;
        {
            std::unique_lock hold(m_lock);
            m_room.wait(hold, [&] {
                return m_stop || m_nextToRead >= m_entries.size() ||
                       m_nextToRead + kBatch <= m_nextToTake + m_window;
            });
            if (m_stop || m_nextToRead >= m_entries.size()) {
                return;
            }
            first = m_nextToRead;
            end = std::min(first + kBatch, m_entries.size());
            m_nextToRead = end;
            // Before any of the pages is opened: a change stamped from now on may postdate it.
            startedAt = m_changes.Now();
            for (std::size_t index = first; index < end && !m_spare.empty(); ++index) {
                memory[index - first] = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // Each page is handed over as soon as it is read, so that the run never waits for the
        // rest of the batch.
        for (std::size_t index = first; index < end; ++index) {
            PageReadAhead page = Read(m_entries[index], std::move(memory[index - first]), &edits);
            page.startedAt = startedAt;
            bool taking = false;
            {
                const std::lock_guard hold(m_lock);
                Slot& slot = m_slots[index % m_window];
                slot.index = index;
                slot.page.emplace(std::move(page));
                if (!m_writeVersions && slot.page->searched) {
                    // Written as the run stopped them, after it let the others go.
                    slot.page->searched->versionAhead = UniqueFd();
                }
                taking = m_taking && m_nextToTake == index;
            }
            if (taking) {
                m_ready.notify_one();
            }
        }
    }
}

PageReadAhead ListReadAhead::Read(std::string_view path, PageBytes memory, EditSequence* edits) {
    try {
        return ReadPage(CString(path), std::move(memory), edits);
    } catch (const std::bad_alloc&) {
        // The run opens the page itself, and meets the lack of memory there.
        PageReadAhead page;
        page.openError = ENOMEM;
        return page;
    }
}

PageReadAhead ListReadAhead::ReadPage(const CString& path, PageBytes memory, EditSequence* edits) {
    PageReadAhead page;
    page.file = OpenListedPage(m_io, path, O_RDWR, &m_folders);
    if (!page.file) {
        page.openError = errno;
        return page;
    }
    const auto size = static_cast<std::size_t>(page.file->status.st_size);
    if (size <= kMostBytesReadAhead) {
        page.content = std::move(memory);
        page.readError =
            ReadAtMost(m_io, page.file->file.Get(), page.content, size, kMostBytesReadAhead);
        if (page.readError == EFBIG) {
            // It grew while it was read: the run opens and reads it itself, as any large page.
            page.file.reset();
            page.openError = std::exchange(page.readError, 0);
            return page;
        }
        page.read = true;
        if (page.readError == 0 && edits != nullptr) {
            PageReadAhead::Searched& searched = page.searched.emplace();
            searched.result = edits->Apply(
                page.content.View(), m_mode, searched.newContent,
                [&searched](const ReplacementMade& span) { searched.positions.push_back(span); });
            // Only a page the run may rename over: one it may write, that has no second name.
            const struct stat& status = page.file->status;
            if (searched.result.replacements > 0 && status.st_nlink == 1 &&
                (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
                WriteVersion(page);
            }
        }
    }
    return page;
}
