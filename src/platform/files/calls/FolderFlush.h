#pragma once

#include "FileIdentity.h"
#include "FileIo.h"

#include <sys/types.h>
#include <set>

// What a flush of a folder came to. A file system that gives its folders no flush (the kernel's
// EINVAL, as on VirtualBox's shared folders, or ENOTSUP) is no failure: there is nothing more
// to be had there, and whoever asked tells the user once, for that folder, that its new names
// may not outlive a power cut. Any other error is a failure, and what was to last may not.
enum class FolderFlush { Lasts, Unsupported, Failed };

// Flushes the folder open as `folder`, so that the names just made or changed in it last;
// Failed leaves errno set.
FolderFlush FlushFolder(FileIo& io, int folder);

// How a flush that ended with `error` (0 for none) is to be taken.
FolderFlush FolderFlushOf(int error);

// The folders met whose file system cannot flush them, each by its identity, whatever path led
// to it, so that each is told of once.
class FoldersWithoutFlush {
  public:
    // Notes the folder open as `folder`; true when it is met for the first time.
    bool FirstMet(FileIo& io, int folder);
    // The same for a folder known by its device and inode.
    bool FirstMet(FileIdentity folder) { return m_met.insert(folder).second; }

  private:
    std::set<FileIdentity> m_met;
};
