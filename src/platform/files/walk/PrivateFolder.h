#pragma once

#include "FileIo.h"

#include <sys/stat.h>

// A folder whose content nobody but the running user (and the administrator) can change: the
// user owns it and nobody else may write it, and each folder on the way into it is owned by the
// user or the administrator and is writable by nobody else, or is sticky (as /tmp is), where
// nobody may move or remove another's entries. This is how `ssh` and `sudo` judge the folders
// they keep their files in. The backup of a run lives in one; the walk through private folders
// (Walk, Links::ThroughPrivateFolders) finds and makes it.

// What keeps a folder from being private to the running user.
enum class PrivateFolderFault {
    None,
    NotFolder,
    OwnedByAnother,
    OthersMayWrite,
};
PrivateFolderFault PrivateFolderFaultOf(const struct stat& status);

// Whether a file, folder or link is the running user's or the administrator's, and whether
// another user may put, move or remove an entry in a folder: what a folder on the way into a
// private folder, and a link any walk follows, are judged by.
bool OwnedByUserOrAdministrator(const struct stat& status);
bool OthersMayChangeEntries(const struct stat& status);

// Takes off the access and default ACLs a file or folder made by the tool inherited from its
// folder, so that it opens to nobody its mode does not name; 0 or the error number.
int DropInheritedAcl(FileIo& io, int fd, bool folder);
