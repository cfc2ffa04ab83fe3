#pragma once

#include <cstdint>

namespace rewriting {

// A page's new content made while it is written, so that a large page is never held whole: the
// pass that makes it writes it straight into the page's new version.
class StreamedContent {
  public:
    virtual ~StreamedContent() = default;
    // Writes the whole new content to `fd`, at its position, from the content's first byte; may
    // be asked again, and writes the same again. Raises CFileException.
    virtual void WriteTo(int fd) = 0;
    // The bytes the last WriteTo wrote.
    virtual std::uint64_t Size() const = 0;
};

}  // namespace rewriting
