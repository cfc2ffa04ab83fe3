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

class PageFolders;

// Opens the page a list names, with `access` (O_RDONLY or O_RDWR), by one walk to it that
// follows links only where safe (Walk, Links::WhereSafe): a followed link at its name leads to
// the folder that really holds the file, opened with it. Nothing, with errno set, when the page
// cannot be opened so; EISDIR or EINVAL when it is no regular file. With `folders`, a page in a
// folder they keep is opened in it, and a folder walked to is kept there for the pages after.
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
