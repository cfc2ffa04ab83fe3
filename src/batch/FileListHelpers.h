#pragma once

#include "FileErrorText.h"
#include "FileIo.h"
#include "FileListWork.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// ThreadSanitizer follows descriptors by number for the whole process, so a number handed out in
// two tables of their own reads to it as one descriptor shared: its builds keep one table.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerTracksDescriptors = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizerTracksDescriptors = true;
#else
constexpr bool kSanitizerTracksDescriptors = false;
#endif
#else
constexpr bool kSanitizerTracksDescriptors = false;
#endif

// The threads that look at the files of the folders the walk leaves them, each folder by one
// helper; with none, the walk looks at each itself at once.
//
// Each helper opens and closes a file for every file it looks at, and the kernel hands out
// descriptors from a table under one lock: helpers that share the process's table queue for it. So
// each takes a table of its own where it can (unshare), and reaches a folder the walk opened by
// opening it again through /proc, which leads to the very folder open there, whatever its path
// leads to by now; a helper never closes a descriptor of the walk's. Where /proc does not serve,
// the helpers share the walk's table.
class FileListBuilder::Helpers {
  public:
    Helpers(unsigned count, FileIo& io, std::function<void(FolderWork&, int)> look)
        : m_io(io), m_look(std::move(look)) {
        if (count == 0) {
            return;
        }
        m_ownTables = Reopens() && !kSanitizerTracksDescriptors;
        try {
            for (unsigned i = 0; i < count; ++i) {
                m_threads.emplace_back([this] { Serve(); });
            }
        } catch (const std::system_error&) {
            // The system would start no more threads: the helpers started do the work.
        } catch (...) {
            Finish();
            throw;
        }
    }
    ~Helpers() { Finish(); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Has `work` looked at, by a helper when there is one; it keeps its folder open until it is
    // told, on the walk's thread, since a helper with a table of its own cannot close it.
    void Give(FolderWork& work) {
        if (work.entries.empty() || m_threads.empty()) {
            Look(work, work.folder.Get());
            return;
        }
        {
            const std::lock_guard hold(m_lock);
            m_waiting.push_back(&work);
        }
        m_wake.notify_one();
    }

    // Waits until a helper is done with `work`.
    void WaitFor(const FolderWork& work) {
        std::unique_lock hold(m_lock);
        m_finished.wait(hold, [&work] { return work.done.load(std::memory_order_acquire); });
    }

    // Waits until every folder given is looked at.
    void Finish() {
        {
            const std::lock_guard hold(m_lock);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

  private:
    // The walk's descriptor `fd` as /proc names it.
    CString ProcPath(int fd) const {
        return "/proc/self/task/" + std::to_string(m_walkThread) + "/fd/" + std::to_string(fd);
    }

    // Whether a folder open on the walk's thread can be opened again through /proc.
    bool Reopens() const {
        const UniqueFd root(m_io, m_io.Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd again(m_io,
                             root ? m_io.Open(ProcPath(root.Get()).c_str(), kFolderFlags) : -1);
        return static_cast<bool>(again);
    }

    void Serve() {
        const bool ownTable = m_ownTables && ::unshare(CLONE_FILES) == 0;
        for (;;) {
            FolderWork* work = nullptr;
            {
                std::unique_lock hold(m_lock);
                m_wake.wait(hold, [this] { return m_closing || !m_waiting.empty(); });
                if (m_waiting.empty()) {
                    return;
                }
                work = m_waiting.front();
                m_waiting.pop_front();
            }
            if (!ownTable) {
                Look(*work, work->folder.Get());
                continue;
            }
            const UniqueFd folder(m_io,
                                  m_io.Open(ProcPath(work->folder.Get()).c_str(), kFolderFlags));
            if (!folder) {
                const int error = errno;
                work->said.push_back({std::nullopt, "не удаётся прочитать папку " +
                                                        PrintablePath(work->onDisk) + ": " +
                                                        CauseText(error)});
                work->complete = false;
                work->entries = {};
            }
            Look(*work, folder.Get());
        }
    }

    void Look(FolderWork& work, int folder) {
        try {
            if (!work.entries.empty()) {
                m_look(work, folder);
            }
        } catch (...) {
            work.failure = std::current_exception();
        }
        work.entries = {};
        work.done.store(true, std::memory_order_release);
        // Taken and let go, so that a walk about to wait cannot miss the news.
        { const std::lock_guard hold(m_lock); }
        m_finished.notify_all();
    }

    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    FileIo& m_io;
    std::function<void(FolderWork&, int)> m_look;
    const pid_t m_walkThread = ::gettid();
    bool m_ownTables = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<FolderWork*> m_waiting;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};
