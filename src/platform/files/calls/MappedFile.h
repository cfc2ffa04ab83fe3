#pragma once

#include "FileIo.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The first bytes of an open file, mapped for reading for as long as the object lives. Memory
// let go of stays readable: the system reads those bytes back from the file when they are next
// touched, so a long file read from start to end need not stay in memory behind the reader.
class MappedFile {
  public:
    // Maps the first `length` bytes of `fd`, which may be closed afterwards; nothing, with errno
    // set, when the system cannot.
    static std::optional<MappedFile> Map(FileIo& io, int fd, std::size_t length);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view Bytes() const { return {m_start, m_length}; }
    // Lets go the memory of the pages from the one holding byte `from` to the last that lies
    // wholly before byte `to`; bytes before `from` on that first page go with them.
    void LetGo(std::size_t from, std::size_t to) const noexcept;

  private:
    MappedFile(const char* start, std::size_t length) : m_start(start), m_length(length) {}

    const char* m_start;
    std::size_t m_length;
};
