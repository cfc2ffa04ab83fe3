#pragma once

#include "CString.h"
#include "FileIo.h"

#include <cstddef>
#include <limits>
#include <string_view>

// Whole transfers between memory and a descriptor, every call through `io`: a call interrupted by
// a signal is made again, and a short transfer goes on from where it stopped. Each returns 0, or
// the error number that stopped it.

// Reads from the descriptor's position to the end of the file, or until `limit` bytes are read,
// into `content`. `expectedSize`, the size a regular file was found to have, sizes the first
// buffer: the file may grow or shrink while it is read, and reading goes on until the system
// says the end is reached, or a read stops short with exactly `expectedSize` bytes read, which
// only the end does to a regular file.
[[nodiscard]] int ReadAll(FileIo& io, int fd, CString& content, std::size_t expectedSize = 0,
                          std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes every byte of `data`, at the descriptor's position, or from `offset` when it is given.
// A write that makes no progress is a full disk: ENOSPC.
[[nodiscard]] int WriteAll(FileIo& io, int fd, std::string_view data, off_t offset = -1);
