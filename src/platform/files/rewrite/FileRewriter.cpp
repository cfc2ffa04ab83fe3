#include "FileRewriter.h"

#include "FileAttributes.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"
#include "RenameRewrite.h"

#include <sys/stat.h>

namespace {

// Replaces the file by a new version where that keeps all it has, and rewrites it in place
// otherwise: when it has several names, or when its new version cannot take its owner, ACL or
// attributes. `oldContent` gives the old content, asked for only by an in-place rewrite.
template <typename OldContent>
void Rewrite(const rewriting::Location& where, std::string_view newContent, OldContent oldContent,
             const CString& listedPath, FileIo& io) {
    if (where.status.st_nlink > 1 ||
        !rewriting::ReplaceByRename(where, newContent, listedPath, io)) {
        rewriting::RewriteInPlace(where, newContent, oldContent(), listedPath, io);
    }
}

}  // namespace

void RewriteOpenedFile(const CheckedFile& page, const CString& listedPath,
                       std::string_view newContent, std::string_view oldContent, FileIo& io) {
    Rewrite(
        rewriting::LocateOpened(page), newContent, [oldContent] { return oldContent; }, listedPath,
        io);
}

bool RecoverOpenedFile(const CheckedFile& page, const CString& listedPath, FileIo& io) {
    return rewriting::RecoverInPlaceRewrite(page, listedPath, io);
}
