#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileList.h"

#include <cstddef>
#include <optional>

// Where a list read is kept for the run.
struct ListKeeping {
    // A list whose paths take more bytes than this, with eight for each entry, is kept in an
    // unnamed file, where one can be made there; a shorter one is held in memory.
    std::size_t inMemoryUpTo = 256 * 1024;
    // The folder of that file; empty for $TMPDIR, or /tmp where that is not set.
    CString folder;
};

// Reads `kFileListName` in the current directory whole, as it stands when it is read: what
// changes in it afterwards does not change the list. Nothing when it cannot be opened (missing,
// a folder, no access); a failing read after the open raises CFileException.
std::optional<FileList> ReadFileList(FileIo& io, const ListKeeping& keeping = {});

// Reads the list in the open file `fd` from its start, by pieces, twice: once to count its
// paths, once to keep them. A failing read raises CFileException for `name`.
FileList ReadListFile(FileIo& io, int fd, const CString& name, ListFormat format,
                      const ListKeeping& keeping = {});

// Reads the list that comes through `fd` (a pipe, a terminal, or a file from where it stands)
// once, to its end. A long one is copied into an unnamed file as it comes and read from there;
// where that copy cannot be made or written, it is held in memory. A failing read raises
// CFileException for `name`.
FileList ReadListStream(FileIo& io, int fd, const CString& name, ListFormat format,
                        const ListKeeping& keeping = {});
