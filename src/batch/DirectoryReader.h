#pragma once

#include "CString.h"

#include <vector>

// Lists the names in a folder, "." and ".." left out. The list builder uses this class as it
// is; tests derive from it to make a chosen folder unreadable, which permission bits cannot do
// for the administrator.
class DirectoryReader {
  public:
    virtual ~DirectoryReader() = default;

    // 0 and the names, or the error number that stopped the reading.
    virtual int List(const CString& folder, std::vector<CString>& names);
};
