#pragma once

#include "FileIo.h"

#include <cstdint>

// The bytes of the open file `fd`, `size` long, that hold data rather than holes, as the file
// system's SEEK_DATA and SEEK_HOLE tell them, counted from its start until they pass `enough` (a
// count past it is all a caller weighing the holes needs). A file system that tells no holes
// counts the whole file as data; so does one whose count fails. Its blocks on disk say less: a
// compressed file takes fewer blocks than it holds bytes, with no hole in it.
std::uint64_t DataBytes(FileIo& io, int fd, std::uint64_t size, std::uint64_t enough);
