#pragma once

#include "CString.h"
#include "FileIo.h"

#include <sys/stat.h>
#include <cstdint>
#include <optional>

// Why a pass leaves a page unread for its size, before it reads a byte of it: the page is left as
// it is, as a page that cannot be opened, and the run goes on.
struct SizeRefusal {
    enum class Kind {
        TooLargeToHold,  // the pass would hold it whole, and it is larger than it may hold
        MostlyHoles,     // it claims far more bytes than it holds on disk
    };
    Kind kind;
    std::uint64_t size = 0;  // the bytes the page claims
    // The most the pass holds whole (TooLargeToHold), or the bytes the page holds on disk.
    std::uint64_t bound = 0;
};

// A page whose holes are more than 1 MiB and more than three times the data it holds: every copy
// of it would write those holes out as real zeros, and fill a file system with what is not there.
// Its blocks on disk show the holes before it is read; the file system's own map of them, through
// the open page `fd`, confirms them, so that a compressed page, which takes fewer blocks than it
// holds bytes, is not taken for one.
std::optional<SizeRefusal> MostlyHoles(FileIo& io, int fd, const struct stat& status);

// The cause of the refusal in words, for the note beside the page's line, with no line break.
CString SizeRefusalText(const SizeRefusal& refusal);
