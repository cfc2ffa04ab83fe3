#pragma once

#include "CString.h"

#include <vector>

// Lists the names in a folder, "." and ".." left out. The list builder and the backup use this
// class as it is; tests derive from it to make a chosen folder unreadable, which permission bits
// cannot do for the administrator.
class DirectoryReader {
  public:
    virtual ~DirectoryReader() = default;

    // 0 and the names in the folder open as `fd`, which stays the caller's, or the error number
    // that stopped the reading. `folder` is the folder's path, for a test to pick folders by.
    virtual int List(const CString& folder, int fd, std::vector<CString>& names);

    // A name with what the folder's listing says it is: DT_REG, DT_DIR, DT_LNK and the others
    // of <dirent.h>, or DT_UNKNOWN where the file system does not say.
    struct Entry {
        CString name;
        unsigned char type = 0;
    };
    // List with each name's type, so that a walk need not look at every entry to know the
    // folders among them. Goes through List, and gives no types, where a test has replaced it.
    int ListWithTypes(const CString& folder, int fd, std::vector<Entry>& entries);
};
