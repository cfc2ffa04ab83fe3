#pragma once

#include "CString.h"
#include "FileIo.h"
#include "StreamedContent.h"

#include <sys/types.h>
#include <cstdint>

// What a copy between two files did: the bytes copied, and what stopped it, if anything: the
// error number, and whether it came from reading.
struct CopyResult {
    std::uint64_t copied = 0;
    int error = 0;
    bool whileReading = false;
};

// Copies the bytes of `in` from `from`, `length` of them or up to its end when `toEnd`, to `out`
// at its position, within the kernel (copy_file_range, which shares the blocks on file systems
// that can); where the kernel cannot copy between the two, by reads and writes.
CopyResult CopyBytes(FileIo& io, int in, off_t from, std::uint64_t length, bool toEnd, int out);

namespace rewriting {

// A page's old content as the open page holds it, for a saved copy of a page never read whole.
class CopyOfPage : public StreamedContent {
  public:
    CopyOfPage(FileIo& io, int page, const CString& listedPath)
        : m_io(io), m_page(page), m_listedPath(listedPath) {}
    void WriteTo(int fd) override;
    std::uint64_t Size() const override { return m_size; }

  private:
    FileIo& m_io;
    int m_page;
    const CString& m_listedPath;
    std::uint64_t m_size = 0;
};

}  // namespace rewriting
