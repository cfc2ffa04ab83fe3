/*
 * Passes descriptors to one worker thread through a vector under the mutex. The same condition
 * variable announces new work, the end of a batch and the shutdown, so each waiter checks its own
 * predicate again on waking.
 */
#include "DeferredCloser.h"

#include <unistd.h>

DeferredCloser::~DeferredCloser() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its predicate and
        // going to sleep.
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void DeferredCloser::Close(int fd) {
    try {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(fd);
    } catch (...) {
        ::close(fd);  // no room to queue it: closed here and now
        return;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { CloseWaiting(); });
        } catch (...) {
            // No thread to be had: the descriptors are closed here instead.
            const std::lock_guard lock(m_mutex);
            for (const int waiting : m_waiting) {
                ::close(waiting);
            }
            m_waiting.clear();
            return;
        }
    }
    m_changed.notify_all();
}

void DeferredCloser::Settle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && m_closing == 0; });
}

void DeferredCloser::CloseWaiting() {
    std::vector<int> taken;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
        // An ending worker that still finds descriptors waiting closes them first and leaves on a
        // later pass.
        if (m_waiting.empty()) {
            return;  // ending, with nothing left
        }
        taken.swap(m_waiting);
        // Counted before the mutex is released; otherwise Settle would see an empty m_waiting and
        // return while these are still open.
        m_closing = taken.size();
        lock.unlock();
        for (const int fd : taken) {
            ::close(fd);
        }
        taken.clear();
        lock.lock();
        m_closing = 0;
        m_changed.notify_all();
    }
}
