#include "FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Reads into any buffer with data(), size() and resize(): a string, or PageBytes.
template <typename Buffer>
int ReadInto(FileIo& io, int fd, Buffer& content, std::size_t expectedSize, std::size_t limit) {
    // One byte beyond the expected size, so that the read that meets the end has room to.
    content.resize(expectedSize < limit ? expectedSize + 1 : limit);
    std::size_t filled = 0;
    int error = 0;
    while (filled < limit) {
        if (filled == content.size()) {
            content.resize(std::min(limit, content.size() * 2));
        }
        const ssize_t got = io.Read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        const bool shortRead = static_cast<std::size_t>(got) < content.size() - filled;
        filled += static_cast<std::size_t>(got);
        // A read that stops short at the size the file was found to have met its end: asking
        // again would only hear so.
        if (shortRead && filled == expectedSize) {
            break;
        }
    }
    content.resize(filled);
    return error;
}

}  // namespace

int ReadAll(FileIo& io, int fd, CString& content, std::size_t expectedSize, std::size_t limit) {
    return ReadInto(io, fd, content, expectedSize, limit);
}

int ReadAll(FileIo& io, int fd, CString& content) {
    return ReadInto(io, fd, content, 0, std::numeric_limits<std::size_t>::max());
}

int ReadAll(FileIo& io, int fd, PageBytes& content, std::size_t expectedSize, std::size_t limit) {
    return ReadInto(io, fd, content, expectedSize, limit);
}

void PageBytes::resize(std::size_t size) {
    if (size > m_capacity) {
        auto larger = std::make_unique_for_overwrite<char[]>(size);
        if (m_size > 0) {
            std::memcpy(larger.get(), m_data.get(), m_size);
        }
        m_data = std::move(larger);
        m_capacity = size;
    }
    m_size = size;
}

int WriteAll(FileIo& io, int fd, std::string_view data, off_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = offset < 0 ? io.Write(fd, data.data() + done, data.size() - done)
                                         : io.PWrite(fd, data.data() + done, data.size() - done,
                                                     offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return wrote == 0 ? ENOSPC : errno;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}
