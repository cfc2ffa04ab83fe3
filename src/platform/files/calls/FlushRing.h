#pragma once

#include <functional>
#include <memory>

struct io_uring;

// The io_uring a run's flushes go through, set up at its first use and kept for the whole run,
// so that a run of many commits sets one up once. Where the system gives none, or a wait on it
// failed and left unknown what it holds, it is none from then on and the flushes are made one
// by one. One set of flushes uses it at a time.
class FlushRing {
  public:
    // `whileWaiting` is called again and again while flushes are waited for, at most a slice
    // (kWaitSlice) apart, so that whoever shows the run can paint meanwhile.
    explicit FlushRing(std::function<void()> whileWaiting = {});
    ~FlushRing();
    FlushRing(const FlushRing&) = delete;
    FlushRing& operator=(const FlushRing&) = delete;

    // The ring, set up now if it was not; none where it cannot be.
    io_uring* Get();
    // The ring is given up: what it held in flight is waited for by the kernel, and no flush
    // goes through it again.
    void Retire();
    bool HasWaitingHook() const { return static_cast<bool>(m_whileWaiting); }
    void WhileWaiting() const {
        if (m_whileWaiting) {
            m_whileWaiting();
        }
    }

    // Flushes in flight at once; more are handed over as earlier ones end.
    static constexpr unsigned kEntries = 1024;
    // The longest a wait goes without calling back: well under the tick at which a window
    // repaints.
    static constexpr long kWaitSliceMs = 50;

  private:
    std::function<void()> m_whileWaiting;
    std::unique_ptr<io_uring> m_ring;
    bool m_tried = false;
    bool m_up = false;
};
