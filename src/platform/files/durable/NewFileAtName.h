#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FolderFlush.h"

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string_view>

// Puts `content` at `name` in the folder open as `folder` by a new file: made in that folder
// with `createMode` (less the creation mask) as a StagedFile, written, given by `prepare(fd)`
// whatever else it is to have (owner, mode, attributes), flushed, and renamed over whatever stands
// at the name. A link at the name is replaced, never written through, and no path is looked up
// again, so a folder or name swapped meanwhile cannot send the content elsewhere. `check()` runs
// right before the rename and raises to leave the name as it was. The folder is flushed after:
// Lasts, or Unsupported where its file system cannot flush folders, for the caller to tell of.
// Failures raise CFileException naming `shownPath` (CFolderFlushException once the name holds
// the content); the new file is then gone, unless the content is already in place.
// Nothing, with the name as it was, when `prepare` returns false: the file cannot take what it
// is to have.
std::optional<FolderFlush> PutNewFileAtName(FileIo& io, int folder, const CString& name,
                                            std::string_view content, mode_t createMode,
                                            const std::function<bool(int fd)>& prepare,
                                            const std::function<void()>& check,
                                            const CString& shownPath);
