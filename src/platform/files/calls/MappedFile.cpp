/*
 * Holds a read-only mapping of a file's start, unmapped by the destructor, and gives back pages
 * the reader has passed.
 */
#include "MappedFile.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

std::optional<MappedFile> MappedFile::Map(FileIo& io, int fd, std::size_t length) {
    void* start = io.MapForReading(fd, length);
    if (start == MAP_FAILED) {
        return std::nullopt;
    }
    return MappedFile(static_cast<const char*>(start), length);
}

// The source is left null, so only one destructor unmaps.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_start(std::exchange(other.m_start, nullptr)), m_length(std::exchange(other.m_length, 0)) {}

MappedFile::~MappedFile() {
    if (m_start != nullptr) {
        ::munmap(const_cast<char*>(m_start), m_length);
    }
}

void MappedFile::LetGo(std::size_t from, std::size_t to) const noexcept {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Both ends round down to page starts: with 4096-byte pages, 5000 to 13000 becomes 4096 to
    // 12288.
    from = from / page * page;
    to = std::min(to, m_length) / page * page;
    if (from < to) {
        // Only advice: a page that stays is merely memory not yet given back.
        ::madvise(const_cast<char*>(m_start) + from, to - from, MADV_DONTNEED);
    }
}
