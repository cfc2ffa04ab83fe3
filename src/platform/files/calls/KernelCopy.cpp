/*
 * Copies bytes from one open file to another through copy_file_range, falling back to a read and
 * write loop when the kernel refuses the pair. CopyBytes tries the kernel first and hands its
 * position, remaining count and running result to CopyByReading, so the fallback goes on where the
 * kernel stopped. CopyOfPage::WriteTo uses it to copy a whole page and turns a reported error into
 * a CFileException.
 */
#include "KernelCopy.h"

#include "CFileException.h"
#include "CString.h"
#include "FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// The most one call copies: the kernel takes a little under 2 GB at a time anyway.
constexpr std::uint64_t kMostPerCall = std::uint64_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// The kernel refuses a copy between these two files, not the files themselves.
bool KernelCannotCopy(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

CopyResult CopyByReading(FileIo& io, int in, off_t from, std::uint64_t left, int out,
                         CopyResult result) {
    CString buffer(kBufferSize, '\0');
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
        // Reads at an explicit offset, so `from` has to be moved on by hand after each piece.
        const ssize_t got = io.PRead(in, buffer.data(), want, from);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.error = errno;
            result.whileReading = true;
            return result;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        // A piece counts only once it is wholly written; after a failed write `out` may hold more
        // bytes than `copied` says.
        if (const int error = WriteAll(io, out, std::string_view(buffer).substr(0, size));
            error != 0) {
            result.error = error;
            return result;
        }
        from += static_cast<off_t>(size);
        left -= size;
        result.copied += size;
    }
    return result;
}

}  // namespace

CopyResult CopyBytes(FileIo& io, int in, off_t from, std::uint64_t length, bool toEnd, int out) {
    // With `toEnd` the `length` is ignored and the count starts at its maximum, so the loop ends
    // when a call copies nothing.
    std::uint64_t left = toEnd ? std::numeric_limits<std::uint64_t>::max() : length;
    off_t at = from;
    CopyResult result;
    while (left > 0) {
        const ssize_t copied =
            io.CopyFileRange(in, &at, out, static_cast<std::size_t>(std::min(left, kMostPerCall)));
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        // The refusal may come after earlier calls succeeded; `at` has moved with them, so no byte
        // is copied twice.
        if (copied < 0 && KernelCannotCopy(errno)) {
            return CopyByReading(io, in, at, left, out, result);
        }
        if (copied < 0) {
            result.error = errno;
            return result;
        }
        // The input ended; if that is before `length`, `copied` is smaller and `error` stays 0.
        if (copied == 0) {
            break;
        }
        left -= static_cast<std::uint64_t>(copied);
        result.copied += static_cast<std::uint64_t>(copied);
    }
    return result;
}

namespace rewriting {

void CopyOfPage::WriteTo(int fd) {
    const CopyResult copy = CopyBytes(m_io, m_page, 0, 0, true, fd);
    // Set before the error check, so Size() tells the partial count even when this throws.
    m_size = copy.copied;
    if (copy.error != 0) {
        throw CFileException(
            copy.whileReading ? CFileException::Step::Read : CFileException::Step::Write,
            copy.error, m_listedPath);
    }
}

}  // namespace rewriting
