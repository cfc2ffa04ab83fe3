#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileList.h"
#include "OwnInput.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

// The longest list a run takes: far beyond any site, yet small enough that a list that never
// ends (a device, a file of zero bytes with no data on disk, a stream that goes on) is refused
// long before it fills a disk or the memory.
inline constexpr std::uint64_t kMostListBytes = std::uint64_t{512} << 20;
inline constexpr std::size_t kMostListEntries = 10'000'000;

// Where a list read is kept for the run, and how long it may be.
struct ListKeeping {
    // A list whose paths take more bytes than this, with eight for each entry, is kept in an
    // unnamed file, where one can be made there; a shorter one is held in memory.
    std::size_t inMemoryUpTo = 256 * 1024;
    // The folder of that file; empty for $TMPDIR, or /tmp where that is not set.
    CString folder;
    // A list of more bytes than this before its end (a list of entries ends at a zero byte,
    // names at the end of the file or stream), or of more paths, is refused whole: its reading
    // stops there.
    std::uint64_t mostBytes = kMostListBytes;
    std::size_t mostEntries = kMostListEntries;
};

// A list refused for its length: the cap it went past.
struct ListTooLong {
    enum class Cap { Bytes, Entries };
    Cap cap = Cap::Bytes;
    std::uint64_t most = 0;
};

// A list read, or the cap that refused it.
using ListRead = std::variant<FileList, ListTooLong>;

// Why a list was not taken: somebody else could have replaced it on its way or may write it
// (the refusals of OpenOwnInput), or it is too long.
using ListRefusal = std::variant<WalkFailure, WrittenByOthers, ListTooLong>;

// What became of `kFileListName`: its list, or nothing when it is missing or refused, and then
// why it was refused.
struct FileListRead {
    std::optional<FileList> list;
    std::optional<ListRefusal> refusal;
};

// Reads `kFileListName` in the current directory whole, as it stands when it is read: what
// changes in it afterwards does not change the list. It is opened only as the user's own
// (OpenOwnInput): a list another could have written is refused, as one past a cap is. Nothing
// when it cannot be opened (missing, a folder, a pipe, no access); a failing read after the open
// raises CFileException.
FileListRead ReadFileList(FileIo& io, const ListKeeping& keeping = {});

// Reads the list in the open file `fd` from its start, by pieces, twice: once to count its
// paths, once to keep them; a list of entries is read only up to the zero byte that ends it. A
// failing read raises CFileException for `name`.
ListRead ReadListFile(FileIo& io, int fd, const CString& name, ListFormat format,
                      const ListKeeping& keeping = {});

// Reads the list that comes through `fd` (a pipe, a terminal, or a file from where it stands)
// once, up to its end: the end of the stream, or for a list of entries the zero byte that ends
// it, past which nothing is read but the rest of that piece. What is kept is the list's paths, as
// they come: a long one is copied into an unnamed file and read from there; where that copy
// cannot be made or written, it is held in memory. A failing read raises CFileException for
// `name`.
ListRead ReadListStream(FileIo& io, int fd, const CString& name, ListFormat format,
                        const ListKeeping& keeping = {});
