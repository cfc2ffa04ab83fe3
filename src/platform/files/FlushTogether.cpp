#include "FlushTogether.h"

#include <liburing.h>
#include <cerrno>
#include <cstdint>

namespace {

// Flushes in flight at once; more wait for a free place in the ring.
constexpr unsigned kRingSize = 256;

// A ring set up for the flushes of one call, and taken down after.
class Ring {
  public:
    Ring() { m_ready = io_uring_queue_init(kRingSize, &m_ring, 0) == 0; }
    ~Ring() {
        if (m_ready) {
            io_uring_queue_exit(&m_ring);
        }
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    bool Ready() const { return m_ready; }

    // Flushes fds[i] for every i not yet done, recording its result; false when the ring itself
    // fails, leaving the files still undone with `done` false.
    bool FlushAll(const std::vector<int>& fds, std::vector<int>& errors, std::vector<bool>& done) {
        std::size_t next = 0;
        std::size_t inFlight = 0;
        while (next < fds.size() || inFlight > 0) {
            while (next < fds.size() && inFlight < kRingSize) {
                io_uring_sqe* entry = io_uring_get_sqe(&m_ring);
                if (entry == nullptr) {
                    break;
                }
                io_uring_prep_fsync(entry, fds[next], IORING_FSYNC_DATASYNC);
                io_uring_sqe_set_data64(entry, next);
                ++next;
                ++inFlight;
            }
            if (io_uring_submit_and_wait(&m_ring, 1) < 0) {
                return false;
            }
            io_uring_cqe* completion = nullptr;
            while (io_uring_peek_cqe(&m_ring, &completion) == 0) {
                const auto index = static_cast<std::size_t>(io_uring_cqe_get_data64(completion));
                const int result = completion->res;
                io_uring_cqe_seen(&m_ring, completion);
                --inFlight;
                // A kernel that cannot flush through the ring says so; the file is flushed the
                // usual way instead.
                if (result == -EINVAL || result == -EOPNOTSUPP) {
                    continue;
                }
                errors[index] = result < 0 ? -result : 0;
                done[index] = true;
            }
        }
        return true;
    }

  private:
    io_uring m_ring{};
    bool m_ready = false;
};

}  // namespace

void FlushTogether(FileIo& io, const std::vector<int>& fds, std::vector<int>& errors) {
    errors.assign(fds.size(), 0);
    std::vector<bool> done(fds.size(), false);
    if (fds.size() > 1) {
        Ring ring;
        if (ring.Ready()) {
            ring.FlushAll(fds, errors, done);
        }
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!done[i]) {
            errors[i] = io.Fdatasync(fds[i]) == 0 ? 0 : errno;
        }
    }
}
