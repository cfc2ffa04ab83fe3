#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <string_view>

namespace rewriting {

// Rewrites a file with several hard links where it stands, since a rename would part its names:
// the old content is first saved and flushed beside it, the new content written over the file,
// and the old one put back from memory if that write fails. Raises CFileException naming
// `listedPath`; when even putting back fails, the message names the saved copy, which is kept.
void RewriteHardLinked(const Location& where, std::string_view newContent,
                       std::string_view oldContent, const CString& listedPath, FileIo& io);

}  // namespace rewriting
