#include "BackgroundFileWork.h"

#include "DescriptorLimit.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

namespace {

// Descriptors the helper may hold for write-backs it has not started yet; past these, the caller
// makes the call itself, so that a helper that lags (on a busy machine, say) takes few of the
// process's descriptors. Write-backs come one at a time, as pages are written.
constexpr std::size_t kMostWriteBacksHeld = 16;

// An idle helper is woken for a few calls at a time: a wake-up costs the caller about as much as
// the call it spares it. Whoever waits for the calls wakes the helper for the rest.
constexpr std::size_t kCallsPerWakeUp = 4;

// Closes come a whole commit at a time, and each frees a file's blocks, which takes the system a
// while (the longer, the larger the file): the helper holds a share of the process's descriptors
// for them, an eighth (a whole commit's replaced files where the limit was raised), so that the
// run does not make those closes itself.
std::size_t MostClosesHeld() {
    return std::max<std::size_t>(kMostWriteBacksHeld, DescriptorLimit() / 8);
}

// Starts the write-back of the file open as `fd`, a descriptor of the helper's own, and closes it.
void WriteBackAndClose(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

}  // namespace

BackgroundFileWork::BackgroundFileWork() : m_mostClosesHeld(MostClosesHeld()) {}

std::size_t BackgroundFileWork::MostHeld() {
    return kMostWriteBacksHeld + MostClosesHeld();
}

BackgroundFileWork::~BackgroundFileWork() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void BackgroundFileWork::StartWriteBack(int fd) {
    bool crowded = false;
    {
        const std::lock_guard lock(m_mutex);
        crowded = m_writeBacks.size() + m_workingWriteBacks >= kMostWriteBacksHeld;
    }
    const int own = crowded ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        // The helper has enough, or no descriptor is to spare: the write-back starts here.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return;
    }
    Hand(m_writeBacks, own);
}

void BackgroundFileWork::Close(int fd) {
    bool crowded = false;
    {
        const std::lock_guard lock(m_mutex);
        crowded = m_closes.size() + m_workingCloses >= m_mostClosesHeld;
    }
    if (crowded) {
        ::close(fd);  // the helper has enough: closed here
        return;
    }
    Hand(m_closes, fd);
}

void BackgroundFileWork::Hand(std::vector<int>& queue, int fd) {
    const auto make = [](const std::vector<int>& calls, bool close) {
        for (const int call : calls) {
            close ? static_cast<void>(::close(call)) : WriteBackAndClose(call);
        }
    };
    {
        std::unique_lock lock(m_mutex);
        try {
            queue.push_back(fd);
        } catch (...) {
            // No room to queue it: made here and now.
            lock.unlock();
            if (&queue == &m_closes) {
                ::close(fd);
            } else {
                WriteBackAndClose(fd);
            }
            return;
        }
        if (m_thread.joinable() && (!m_idle || queue.size() < kCallsPerWakeUp)) {
            return;  // the thread takes it when done with what it has, or with the next few
        }
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Work(); });
            } catch (...) {
                // No thread to be had: what waits for one is made here instead.
                make(m_writeBacks, false);
                make(m_closes, true);
                m_writeBacks.clear();
                m_closes.clear();
                return;
            }
        }
    }
    m_changed.notify_all();
}

void BackgroundFileWork::Settle() {
    std::unique_lock lock(m_mutex);
    m_changed.notify_all();  // for the calls that wait for a wake-up
    m_changed.wait(lock, [this] {
        return m_writeBacks.empty() && m_closes.empty() && m_workingWriteBacks == 0 &&
               m_workingCloses == 0;
    });
}

void BackgroundFileWork::Work() {
    std::vector<int> taken;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_idle = true;
        m_changed.wait(lock,
                       [this] { return m_ending || !m_writeBacks.empty() || !m_closes.empty(); });
        m_idle = false;
        // Write-backs first: the next commit waits for them, nobody waits for a close.
        const bool writeBacks = !m_writeBacks.empty();
        std::vector<int>& queue = writeBacks ? m_writeBacks : m_closes;
        if (queue.empty()) {
            return;  // ending, with nothing left
        }
        taken.swap(queue);
        (writeBacks ? m_workingWriteBacks : m_workingCloses) = taken.size();
        lock.unlock();
        for (const int fd : taken) {
            writeBacks ? WriteBackAndClose(fd) : static_cast<void>(::close(fd));
        }
        taken.clear();
        lock.lock();
        (writeBacks ? m_workingWriteBacks : m_workingCloses) = 0;
        m_changed.notify_all();
    }
}
