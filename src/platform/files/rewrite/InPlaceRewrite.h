#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <string_view>

namespace rewriting {

// Rewrites a file where it stands, keeping its inode and so every name, owner, ACL and
// attribute it has: for a file with several hard links, which a rename would part, and for one
// whose new version could not be given all it has. The old content is first saved and flushed
// beside it at a fixed name (RewriteJournal), the new content written over the file, and the old
// one put back from memory if that write fails. Raises CFileException naming `listedPath`; when
// even putting back fails, the error names the saved copy, which is kept for the next run.
void RewriteInPlace(const Location& where, std::string_view newContent, std::string_view oldContent,
                    const CString& listedPath, FileIo& io);

// Finishes an in-place rewrite that a dead process left, for a page opened by one look, through
// its descriptors: when the page has a saved copy beside it, the page is left as it is if it
// holds the content being written, and given its old content back from the copy otherwise; then
// the copy goes. True when the page was given its old content back. A saved copy the running
// user's run did not make for the page is never used: ENOTRECOVERABLE (RewriteJournal::Find).
// Raises CFileException naming `listedPath`.
bool RecoverInPlaceRewrite(const CheckedFile& page, const CString& listedPath, FileIo& io);

}  // namespace rewriting
