/*
 * Empties the field as it closes, so a second Reset does nothing.
 */
#include "UniqueFd.h"

#include <cerrno>

void UniqueFd::Reset() noexcept {
    if (m_fd >= 0) {
        const int error = errno;
        m_io->Close(std::exchange(m_fd, -1));
        errno = error;
    }
}
