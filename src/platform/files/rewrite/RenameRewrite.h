#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <string_view>

namespace rewriting {

// Replaces a file with one name by a new version renamed over it: the new content goes to a
// temporary file in its folder, takes the file's attributes, is flushed and renamed into place,
// and the folder is flushed. Raises CFileException naming `listedPath`; the file is then as it
// was and nothing is left beside it. Only a failing flush of the folder comes after the file
// holds its new content, and raises CFolderFlushException. False, with nothing changed, when the
// new version cannot take all the file has: the file is to be rewritten in place instead.
[[nodiscard]] bool ReplaceByRename(const Location& where, std::string_view content,
                                   const CString& listedPath, FileIo& io);

}  // namespace rewriting
