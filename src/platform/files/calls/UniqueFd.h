#pragma once

#include "FileIo.h"

#include <utility>

// An open file descriptor with one owner, closed through the FileIo it came from when the owner
// goes. A close in the destructor cannot be reported, so it keeps errno as it was: an error being
// handled stays the one the user hears of. Where a failing close means lost data, Close() says so.
class UniqueFd {
  public:
    UniqueFd() = default;
    // Takes `fd`, which may be -1 for a call that failed.
    UniqueFd(FileIo& io, int fd) noexcept : m_io(&io), m_fd(fd) {}
    ~UniqueFd() { Reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_io(other.m_io), m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_io = other.m_io;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Closes the descriptor now; false, with errno set, when the close reports an error. The
    // descriptor is gone either way.
    [[nodiscard]] bool Close() {
        if (m_fd < 0) {
            return true;
        }
        return m_io->Close(std::exchange(m_fd, -1)) == 0;
    }

    // Gives the descriptor up to the caller, who closes it.
    int Release() noexcept { return std::exchange(m_fd, -1); }

  private:
    void Reset() noexcept;

    FileIo* m_io = nullptr;
    int m_fd = -1;
};
