#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Who besides its owner may change a file or folder, and which files the tool may take for its
// own: one rule for every place that must tell.

// Whether users other than its owner may write the file or folder: its group or everybody.
bool OthersMayWrite(const struct stat& status);

// Whether `user` may write the file or folder: its owner, the running user (whose run asks), or
// anybody when everybody may, a member of its group when its group may. False for a group
// member the system does not know.
bool MayWrite(uid_t user, const struct stat& status);

// Whether the file found, at one of the tool's own names beside the page `page`, can be one the
// tool left there for that page, to be removed: a regular file with one name, owned by somebody
// who may write the page, that other users may write no more than they may write the page (a new
// version carries its page's mode). Anything else there is not the tool's to remove.
bool LeftForPage(const struct stat& found, const struct stat& page);

// Whether a copy found beside the page `page` can be trusted to hold what the tool saved there:
// left for the page, and writable by nobody but its owner, as the tool makes every copy. Only
// such a copy's content is ever used.
bool TrustedCopyForPage(const struct stat& found, const struct stat& page);

// Whether the file is one of the running user's private files: a regular file with one name,
// owned by the running user, that no other user may write.
bool IsOwnPrivateFile(const struct stat& status);
