#pragma once

#include "FileIo.h"
#include "FlushRing.h"

#include <memory>
#include <vector>

// Starts the flushes (fsync: data and inode) of many files or folders at once: every flush is
// handed to the kernel through the run's ring and all run together, so that the disk commits
// them in a few journal writes instead of one each, while the caller goes on. The wait for them
// calls the ring's waiting hook between slices. Where the ring is none, or fails, the files still
// unflushed are flushed one by one through `io` when waited for.
std::unique_ptr<PendingFlushes> StartFlushesTogether(FileIo& io, FlushRing& ring,
                                                     std::vector<int> fds);
