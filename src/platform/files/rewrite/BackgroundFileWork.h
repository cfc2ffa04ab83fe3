#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Two calls of a group commit that only ask the system to get on with something, made on a thread
// of its own so that the run does not wait for them:
// - starting the write-back of a new version just written, so that its flush finds little left
//   to do (the call hands the data to the disk, which takes a while);
// - the last close of a replaced file, where the system frees its blocks (and, on a disk that
//   discards, tells the disk so); nothing was written through it, so its close can report
//   nothing that matters.
// Neither reports anything: a write-back that fails is met again by the flush. The thread does
// nothing but these calls, write-backs first: no output, no callback. Every descriptor it works
// on is its own, and closed by it: whatever the caller does meanwhile with its own descriptors.
class BackgroundFileWork {
  public:
    BackgroundFileWork();
    // Finishes whatever is still waiting, then ends the thread.
    ~BackgroundFileWork();
    BackgroundFileWork(const BackgroundFileWork&) = delete;
    BackgroundFileWork& operator=(const BackgroundFileWork&) = delete;

    // Starts writing the data of the file open as `fd` to disk, without waiting for it, on a
    // descriptor of its own for the file; `fd` stays the caller's.
    void StartWriteBack(int fd);
    // Takes `fd`, which is its own from then on, to close soon.
    void Close(int fd);

    // How many descriptors it holds at most, of its own and handed over; past them, the caller
    // makes the call itself.
    static std::size_t MostHeld();

    // Returns once everything handed over so far is done, every descriptor closed, and so the
    // blocks of a file closed for the last time free.
    void Settle();

  private:
    void Hand(std::vector<int>& queue, int fd);
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_writeBacks;
    std::vector<int> m_closes;
    std::size_t m_workingWriteBacks = 0;  // taken from their queue and not yet made
    std::size_t m_workingCloses = 0;
    std::size_t m_mostClosesHeld;
    bool m_ending = false;
    bool m_idle = false;   // the thread waits for work
    std::thread m_thread;  // started at the first call
};
