/*
 * Tries to set up the ring once and remembers the outcome, so that a failed setup is not repeated
 * at each set of flushes.
 */
#include "FlushRing.h"

#include <liburing.h>
#include <utility>

FlushRing::FlushRing(std::function<void()> whileWaiting)
    : m_whileWaiting(std::move(whileWaiting)) {}

FlushRing::~FlushRing() {
    Retire();
}

io_uring* FlushRing::Get() {
    if (!m_tried) {
        m_tried = true;
        m_ring = std::make_unique<io_uring>();
        m_up = io_uring_queue_init(kEntries, m_ring.get(), 0) == 0;
    }
    return m_up ? m_ring.get() : nullptr;
}

void FlushRing::Retire() {
    if (m_up) {
        io_uring_queue_exit(m_ring.get());
        m_up = false;
    }
    // Set even when Get was never called, so that a later Get starts no ring.
    m_tried = true;
}
