#pragma once

#include "CString.h"
#include "PrivateFolder.h"
#include "Walk.h"

#include <sys/stat.h>

// The words for a backup folder the walk through private folders would not take, `path` as the
// user gave it.
CString BackupFolderRefusal(const WalkFailure& failure, const CString& path);

// What keeps the folder of `status` from being the user's alone, in words.
CString PrivateFolderFaultText(const struct stat& status);
