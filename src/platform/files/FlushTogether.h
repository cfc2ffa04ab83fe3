#pragma once

#include "FileIo.h"

#include <vector>

// Flushes the data of many files at once: every flush is handed to the kernel through one
// io_uring and all run together, so that the disk commits them in a few journal writes instead
// of one each. Where the system has no io_uring, or the ring fails, the files still unflushed are
// flushed one by one through `io`. `errors` gets each file's result, 0 or its error number.
void FlushTogether(FileIo& io, const std::vector<int>& fds, std::vector<int>& errors);
