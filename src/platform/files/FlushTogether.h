#pragma once

#include "FileIo.h"

#include <memory>
#include <vector>

// Starts the flushes (fsync: data and inode) of many files at once: every flush is handed to the
// kernel through an io_uring and all run together, so that the disk commits them in a few journal
// writes instead of one each, while the caller goes on. Where the system has no io_uring, or the
// ring fails, the files still unflushed are flushed one by one through `io` when waited for.
std::unique_ptr<PendingFlushes> StartFlushesTogether(FileIo& io, std::vector<int> fds);
