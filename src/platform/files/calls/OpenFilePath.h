#pragma once

#include "CString.h"
#include "FileIo.h"

#include <optional>

// The path at which the kernel has the open file or folder `fd` now, every link resolved: where
// what was opened really is, read off the descriptor itself, to name it. Resolving its spelling
// again, as realpath would, could be led elsewhere by a folder on the way swapped for a link
// meanwhile. Nothing, with errno set, when the file has no path (removed since it was opened) or it
// is too long.
std::optional<CString> PathOfOpenFile(FileIo& io, int fd);
