#pragma once

#include "UniqueFd.h"

#include <memory>
#include <utility>

// An open descriptor that several owners hold, closed when the last of them goes: the folder
// of many pages, opened once for all of them.
class SharedFd {
  public:
    SharedFd() = default;
    // Takes `fd`; one that failed to open gives an empty SharedFd.
    SharedFd(UniqueFd fd) {  // NOLINT(google-explicit-constructor): a UniqueFd is handed over
        if (fd) {
            m_fd = std::make_shared<const UniqueFd>(std::move(fd));
        }
    }

    int Get() const { return m_fd ? m_fd->Get() : -1; }
    explicit operator bool() const { return m_fd != nullptr; }

    // A way to know this descriptor again while its owners keep it open, without being one.
    using Watch = std::weak_ptr<const UniqueFd>;
    Watch Watched() const { return m_fd; }
    // Whether this is the very descriptor `watch` was taken from, still open.
    bool Is(const Watch& watch) const { return m_fd && watch.lock() == m_fd; }

  private:
    std::shared_ptr<const UniqueFd> m_fd;
};
