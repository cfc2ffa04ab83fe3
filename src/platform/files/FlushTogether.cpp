#include "FlushTogether.h"

#include <liburing.h>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// Flushes in flight at once; more are handed over as earlier ones end.
constexpr unsigned kRingSize = 1024;

class RingFlushes : public PendingFlushes {
  public:
    RingFlushes(FileIo& io, std::vector<int> fds)
        : m_io(io), m_fds(std::move(fds)), m_errors(m_fds.size(), 0), m_done(m_fds.size(), false) {
        const auto entries = static_cast<unsigned>(std::min<std::size_t>(m_fds.size(), kRingSize));
        m_ringUp = entries > 1 && io_uring_queue_init(entries, &m_ring, 0) == 0;
        m_ready = m_ringUp && Submit();
    }
    ~RingFlushes() override {
        if (m_ringUp) {
            Reap();  // nothing may be left in flight on descriptors about to be closed
            io_uring_queue_exit(&m_ring);
        }
    }
    RingFlushes(const RingFlushes&) = delete;
    RingFlushes& operator=(const RingFlushes&) = delete;

    void Wait(std::vector<int>& errors) override {
        Reap();
        for (std::size_t i = 0; i < m_fds.size(); ++i) {
            if (!m_done[i]) {
                m_errors[i] = m_io.Fsync(m_fds[i]) == 0 ? 0 : errno;
                m_done[i] = true;
            }
        }
        errors = m_errors;
    }

  private:
    // Hands over as many flushes as the ring takes; false when the ring fails.
    bool Submit() {
        bool queued = false;
        while (m_next < m_fds.size()) {
            io_uring_sqe* entry = io_uring_get_sqe(&m_ring);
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
        return !queued || io_uring_submit(&m_ring) >= 0;
    }

    // Takes every result, handing over what waits; the files left undone are flushed one by one.
    void Reap() {
        while (m_ready && m_inFlight > 0) {
            io_uring_cqe* completion = nullptr;
            if (const int waited = io_uring_wait_cqe(&m_ring, &completion); waited != 0) {
                if (waited == -EINTR) {
                    continue;
                }
                break;
            }
            const auto index = static_cast<std::size_t>(io_uring_cqe_get_data64(completion));
            const int result = completion->res;
            io_uring_cqe_seen(&m_ring, completion);
            --m_inFlight;
            // A kernel that cannot flush through the ring says so; the file is then flushed the
            // usual way.
            if (result != -EINVAL && result != -EOPNOTSUPP) {
                m_errors[index] = result < 0 ? -result : 0;
                m_done[index] = true;
            }
            if (m_next < m_fds.size() && !Submit()) {
                break;
            }
        }
        // What the ring did not flush is flushed one by one.
        m_ready = false;
        m_inFlight = 0;
    }

    FileIo& m_io;
    std::vector<int> m_fds;
    std::vector<int> m_errors;
    std::vector<bool> m_done;
    io_uring m_ring{};
    bool m_ringUp = false;
    bool m_ready = false;  // flushes go through the ring
    std::size_t m_next = 0;
    std::size_t m_inFlight = 0;
};

}  // namespace

std::unique_ptr<PendingFlushes> StartFlushesTogether(FileIo& io, std::vector<int> fds) {
    return std::make_unique<RingFlushes>(io, std::move(fds));
}
