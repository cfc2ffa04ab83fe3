#pragma once

#include "CString.h"
#include "FileIo.h"

#include <cerrno>
#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

// Whole transfers between memory and a descriptor, every call through `io`: a call interrupted by
// a signal is made again, and a short transfer goes on from where it stopped. Each returns 0, or
// the error number that stopped it.

// The most bytes of one file the tool holds in memory at once where nobody says otherwise: a size
// a file claims (its status, which whoever may write it can make anything) is trusted no further.
inline constexpr std::size_t kMostBytesHeldWhole = std::size_t{128} << 20;

// Reads from the descriptor's position to the end of the file, or until `limit` bytes are read,
// into `content`. `expectedSize`, the size a regular file was found to have, sizes the first
// buffer, never beyond `limit`: the file may grow or shrink while it is read, and reading goes
// on until the system says the end is reached, or a read stops short with exactly
// `expectedSize` bytes read, which only the end does to a regular file. A caller that must know
// whether the file holds more than it may take asks for one byte more than that.
[[nodiscard]] int ReadAll(FileIo& io, int fd, CString& content, std::size_t expectedSize,
                          std::size_t limit);
// The same with no size known beforehand, to the end however long: for a file of the running
// user's own making, whose length nobody else chooses.
[[nodiscard]] int ReadAll(FileIo& io, int fd, CString& content);

// One more than `limit`, for a read that tells a file of `limit` bytes from a longer one.
constexpr std::size_t OneBeyond(std::size_t limit) {
    return limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
}

// Bytes read from a file into memory that is not cleared before it is filled: a page read only
// to be searched costs no more than its reading.
class PageBytes {
  public:
    PageBytes() = default;
    // A page's bytes moved away leave an empty one behind, ready to be read into again.
    PageBytes(PageBytes&& other) noexcept
        : m_data(std::move(other.m_data)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    PageBytes& operator=(PageBytes&& other) noexcept {
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    char* data() { return m_data.get(); }
    std::size_t size() const { return m_size; }
    // Grows or shrinks to `size` bytes, keeping those there; bytes added are not set.
    void resize(std::size_t size);
    std::string_view View() const { return {m_data.get(), m_size}; }

  private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// ReadAll into PageBytes.
[[nodiscard]] int ReadAll(FileIo& io, int fd, PageBytes& content, std::size_t expectedSize,
                          std::size_t limit);

// Reads as ReadAll does, no more than `mostBytes`: a file found longer gives EFBIG, and what was
// read of it is not to be used.
template <typename Content>
[[nodiscard]] int ReadAtMost(FileIo& io, int fd, Content& content, std::size_t expectedSize,
                             std::size_t mostBytes) {
    const int error = ReadAll(io, fd, content, expectedSize, OneBeyond(mostBytes));
    return error == 0 && content.size() > mostBytes ? EFBIG : error;
}

// Writes every byte of `data`, at the descriptor's position, or from `offset` when it is given.
// A write that makes no progress is a full disk: ENOSPC.
[[nodiscard]] int WriteAll(FileIo& io, int fd, std::string_view data, off_t offset = -1);
