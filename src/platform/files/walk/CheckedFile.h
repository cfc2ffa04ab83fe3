#pragma once

#include "CString.h"
#include "FileIo.h"
#include "SharedFd.h"
#include "UniqueFd.h"

#include <sys/stat.h>
#include <optional>

// A file looked up once, and the folder that holds it, both open: whatever is done to the file
// afterwards goes through these descriptors, so that a name or a folder swapped for a link
// meanwhile cannot send a write, a mode or a rename to another file.
struct CheckedFile {
    SharedFd folder;  // open for reading, so that it can be flushed; shared by pages beside it
    CString name;     // the file's name in it
    CString path;     // the file's path as found: the listed one, or a followed link's target
    UniqueFd file;    // open for reading
    struct stat status {};
};

// Opens the folder `path` names, each folder on the way opened in the one before it without
// following a link, so that a folder replaced by a link anywhere on the way is refused (ELOOP
// or ENOTDIR). A relative path starts from the current folder. -1 in the result, with errno
// set, when it cannot be opened.
UniqueFd OpenFolderWithoutLinks(FileIo& io, const CString& path);

// Opens the regular file `path` names, no link followed on the way or at its end, for
// reading; nothing, with errno set, when it cannot (ELOOP: a link stands there; EINVAL: it is
// no regular file).
std::optional<CheckedFile> OpenWithoutLinks(FileIo& io, const CString& path);

class PageFolders;

// Opens the page a list names, with `access` (O_RDONLY or O_RDWR), by one look at it and its
// folder. Each folder on the way is opened in the one before it; a link on the way, or at the
// page's name, is followed only where nobody but its container's owner may write the container,
// or where the link belongs to the running user or to that owner, so that a member of a shared
// folder cannot send the run elsewhere (ELOOP otherwise). A followed link at the name leads to
// the folder that really holds the file, whose entry is checked to be the file opened (ESTALE
// when it is not). Nothing, with errno set, when the page cannot be opened so; EISDIR or EINVAL
// when it is no regular file. With `folders`, a page in a folder they keep is opened in it, and
// a folder walked to is kept there for the pages after.
std::optional<CheckedFile> OpenListedPage(FileIo& io, const CString& path, int access,
                                          PageFolders* folders = nullptr);

// Whether the folder still holds the opened file at its name (device and inode, a link not
// followed); false, with errno set, when it does not or cannot be looked at.
bool StillThere(FileIo& io, const CheckedFile& file);

// Opens a file at `name` in the folder open as `folder`, following no link at the name, and
// only when it is a regular file with one name, owned by the running user, that nobody else may
// write: a file of the tool's own that it left there itself. -1, with errno set, otherwise
// (EPERM when it is there and fails the test).
UniqueFd OpenOwnPrivateFile(FileIo& io, int folder, const CString& name, int flags);
