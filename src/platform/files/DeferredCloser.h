#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Closes, on a thread of its own, descriptors of files that were only read from and have since
// been replaced. The last close of a replaced file is where the system frees its blocks (and, on
// a disk that discards, tells the disk so), which would otherwise hold up the run; nothing was
// written through such a descriptor, so its close can report nothing that matters. The thread
// does nothing but close: no output, no callback.
class DeferredCloser {
  public:
    DeferredCloser() = default;
    // Closes whatever is still waiting, then ends the thread.
    ~DeferredCloser();
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    // Takes `fd` to close soon.
    void Close(int fd);

    // Returns once every descriptor handed over so far is closed, and so its file's blocks free.
    void Settle();

  private:
    void CloseWaiting();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_waiting;
    std::size_t m_closing = 0;  // taken from m_waiting and not yet closed
    bool m_ending = false;
    std::thread m_thread;  // started at the first close
};
