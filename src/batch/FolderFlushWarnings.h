#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FolderFlush.h"

#include <functional>
#include <string_view>
#include <utility>

// Tells, once for each folder, that its file system cannot flush it, so that its new names may
// not outlive a power cut: what the backup, `restore` and `list --output` meet is told as a
// run tells it.
class FolderFlushWarnings {
  public:
    explicit FolderFlushWarnings(std::function<void(std::string_view)> tell)
        : m_tell(std::move(tell)) {}

    // Takes what a flush of the folder open as `folder`, shown as `shown`, came to.
    void Took(FolderFlush flushed, FileIo& io, int folder, const CString& shown);

  private:
    std::function<void(std::string_view)> m_tell;
    FoldersWithoutFlush m_told;
};
