#pragma once

#include "CString.h"
#include "FileIo.h"
#include "UniqueFd.h"

#include <sys/types.h>

// A folder whose content nobody but the running user (and the administrator) can change: the
// user owns it and nobody else may write it, and each folder on the way into it is owned by the
// user or the administrator and is writable by nobody else, or is sticky (as /tmp is), where
// nobody may move or remove another's entries. This is how `ssh` and `sudo` judge the folders
// they keep their files in. The backup of a run lives in one.

// Opens the folder `path` names, every link resolved first and each folder of the real path
// then opened in the one before it without following a link. With `make`, a missing folder,
// and any missing above it, is made with mode 0700 and no ACL, whatever the creation mask or a
// default ACL above says. -1, and `error` says why, when it cannot be opened or fails the test.
UniqueFd OpenPrivateFolder(FileIo& io, const CString& path, bool make, CString& error);

// Whether `status`, of a folder, is one the running user owns and nobody else may write; `why`
// names what fails, in words for the user.
bool IsPrivateFolder(const struct stat& status, CString& why);

// Takes off the access and default ACLs a file or folder made by the tool inherited from its
// folder, so that it opens to nobody its mode does not name; 0 or the error number.
int DropInheritedAcl(FileIo& io, int fd, bool folder);
