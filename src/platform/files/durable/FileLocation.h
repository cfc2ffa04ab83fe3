#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "UniqueFd.h"

#include <sys/stat.h>

namespace rewriting {

// Where a file to be rewritten really is: the rewrite must replace the file, not a link to it,
// and its new version must be made in the same folder for the rename to be atomic.
struct Location {
    CString target;  // the file's path as found, a listed link followed
    CString folder;
    CString name;
    struct stat status {};  // of the file; for a file yet to be made, the mode it is to get
    bool exists = true;
    // The file's folder, open, and the file itself for a page opened by one look (-1 for a file
    // yet to be made): held by whoever opened them for as long as the location is used.
    // Everything done to the file goes through these; the paths above only name it to people.
    int folderFd = -1;
    int fileFd = -1;
};

// Where a file yet to be made is to be made, its folder held open for the location.
struct NewFilePlace {
    UniqueFd folder;
    Location where;  // borrows `folder`
};

// The location of a page opened by one look (OpenListedPage); it borrows the page's descriptors.
Location LocateOpened(const CheckedFile& page);

// Where a file that does not exist yet is to be made: its folder, found by a walk that follows
// links only where safe (Walk, Links::WhereSafe), opened, and the mode a newly created file gets
// there. Raises CFileException naming `path`.
NewFilePlace LocateNew(const CString& path, FileIo& io);

// Opens the file's folder anew, to flush it once a name in it has changed. Opened before the
// change, so that a lack of descriptors is found while the file is still as it was. Raises
// CFileException naming `listedPath`.
UniqueFd OpenFolder(FileIo& io, const Location& where, const CString& listedPath);

}  // namespace rewriting
