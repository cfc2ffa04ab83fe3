#include "FileHoles.h"

#include "DescriptorPath.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Past this many pieces of data the file is counted as it is found so far: a file of many
// small pieces costs no more than this many looks.
constexpr int kMostPieces = 1 << 16;

std::uint64_t CountData(FileIo& io, int fd, std::uint64_t size, std::uint64_t enough) {
    std::uint64_t data = 0;
    auto at = off_t{0};
    for (int piece = 0; piece < kMostPieces && data <= enough; ++piece) {
        const off_t start = io.Seek(fd, at, SEEK_DATA);
        if (start < 0) {
            // No data past `at`; any other failure leaves the file counted as data.
            return errno == ENXIO ? data : size;
        }
        const off_t end = io.Seek(fd, start, SEEK_HOLE);
        if (end < 0) {
            return size;
        }
        data += static_cast<std::uint64_t>(end - start);
        if (static_cast<std::uint64_t>(end) >= size) {
            break;
        }
        at = end;
    }
    return data;
}

}  // namespace

std::uint64_t DataBytes(FileIo& io, int fd, std::uint64_t size, std::uint64_t enough) {
    // The looks move a position: they go through a description of the file of their own, so that
    // whoever reads the file through `fd` reads from where it was.
    const UniqueFd own(io, io.Open(DescriptorPath(fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return own ? CountData(io, own.Get(), size, enough) : size;
}
