#include "FlushTogether.h"

#include <liburing.h>
#include <cerrno>
#include <utility>

namespace {

class RingFlushes : public PendingFlushes {
  public:
    RingFlushes(FileIo& io, FlushRing& ring, std::vector<int> fds)
        : m_io(io),
          m_ring(ring),
          m_fds(std::move(fds)),
          m_errors(m_fds.size(), 0),
          m_done(m_fds.size(), false) {
        // A flush on a file system kept in memory does nothing, yet through the ring it costs a
        // kernel worker's wake-up: such files are done at once.
        bool toFlush = false;
        for (std::size_t i = 0; i < m_fds.size(); ++i) {
            m_done[i] = m_io.HeldInMemory(m_fds[i]);
            toFlush = toFlush || !m_done[i];
        }
        m_uring = toFlush ? m_ring.Get() : nullptr;
        if (m_uring != nullptr && !Submit()) {
            Abandon();
        }
    }
    ~RingFlushes() override {
        Reap();  // nothing may be left in flight on descriptors about to be closed
    }
    RingFlushes(const RingFlushes&) = delete;
    RingFlushes& operator=(const RingFlushes&) = delete;

    void Wait(std::vector<int>& errors) override {
        Reap();
        for (std::size_t i = 0; i < m_fds.size(); ++i) {
            if (!m_done[i]) {
                m_errors[i] = m_io.Fsync(m_fds[i]) == 0 ? 0 : errno;
                m_done[i] = true;
                m_ring.WhileWaiting();
            }
        }
        errors = m_errors;
    }

  private:
    // Hands over as many flushes as the ring takes; false when the ring fails.
    bool Submit() {
        bool queued = false;
        while (m_next < m_fds.size()) {
            if (m_done[m_next]) {
                ++m_next;
                continue;
            }
            io_uring_sqe* entry = io_uring_get_sqe(m_uring);
            if (entry == nullptr) {
                break;
            }
            // No DATASYNC flag: the inode's owner, mode, ACL and attributes must last too.
            io_uring_prep_fsync(entry, m_fds[m_next], 0);
            io_uring_sqe_set_data64(entry, m_next);
            ++m_next;
            ++m_inFlight;
            queued = true;
        }
        if (!queued) {
            return true;
        }
        int submitted = 0;
        do {
            submitted = io_uring_submit(m_uring);
        } while (submitted == -EINTR);
        return submitted >= 0;
    }

    // Waits for one result, a slice at a time when someone waits for the run; 0, or the error.
    int WaitOne(io_uring_cqe** completion) {
        if (!m_ring.HasWaitingHook()) {
            return io_uring_wait_cqe(m_uring, completion);
        }
        __kernel_timespec slice{};
        slice.tv_nsec = FlushRing::kWaitSliceMs * 1000 * 1000;
        const int waited = io_uring_wait_cqe_timeout(m_uring, completion, &slice);
        if (waited == -ETIME) {
            m_ring.WhileWaiting();
            return -EINTR;  // not done yet: wait again
        }
        return waited;
    }

    // Takes every result, handing over what waits; the files left undone are flushed one by one.
    void Reap() {
        while (m_uring != nullptr && m_inFlight > 0) {
            io_uring_cqe* completion = nullptr;
            if (const int waited = WaitOne(&completion); waited != 0) {
                if (waited == -EINTR) {
                    continue;
                }
                Abandon();
                return;
            }
            const auto index = static_cast<std::size_t>(io_uring_cqe_get_data64(completion));
            const int result = completion->res;
            io_uring_cqe_seen(m_uring, completion);
            --m_inFlight;
            // A kernel that cannot flush through the ring says so; the file is then flushed the
            // usual way, which for a folder tells whether its file system flushes folders.
            if (result != -EINVAL && result != -EOPNOTSUPP) {
                m_errors[index] = result < 0 ? -result : 0;
                m_done[index] = true;
            }
            if (m_next < m_fds.size() && !Submit()) {
                Abandon();
                return;
            }
        }
        // What the ring did not flush is flushed one by one.
        m_uring = nullptr;
    }

    // The ring failed with flushes maybe in flight: it is given up for the run, which waits
    // for them, and what it did not report is flushed one by one.
    void Abandon() {
        m_ring.Retire();
        m_uring = nullptr;
        m_inFlight = 0;
    }

    FileIo& m_io;
    FlushRing& m_ring;
    std::vector<int> m_fds;
    std::vector<int> m_errors;
    std::vector<bool> m_done;
    io_uring* m_uring = nullptr;  // while flushes go through the ring
    std::size_t m_next = 0;
    std::size_t m_inFlight = 0;
};

}  // namespace

std::unique_ptr<PendingFlushes> StartFlushesTogether(FileIo& io, FlushRing& ring,
                                                     std::vector<int> fds) {
    return std::make_unique<RingFlushes>(io, ring, std::move(fds));
}
