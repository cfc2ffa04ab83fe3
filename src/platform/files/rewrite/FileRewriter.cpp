#include "FileRewriter.h"

#include "CFileException.h"
#include "FileAttributes.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"
#include "RenameRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace {

using Step = CFileException::Step;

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

void RewriteFile(const CString& listedPath, std::string_view newContent,
                 std::string_view oldContent, FileIo& io) {
    const auto page = OpenListedPage(io, listedPath, O_RDONLY);
    if (!page) {
        throw CFileException(Step::Resolve, errno, listedPath);
    }
    RewriteOpenedFile(*page, listedPath, newContent, oldContent, io);
}

void RewriteOpenedFile(const CheckedFile& page, const CString& listedPath,
                       std::string_view newContent, std::string_view oldContent, FileIo& io) {
    Rewrite(
        rewriting::LocateOpened(page), newContent, [oldContent] { return oldContent; }, listedPath,
        io);
}

void RecoverRewrite(const CString& path, FileIo& io) {
    rewriting::RecoverInPlaceRewrite(path, io);
}

bool RecoverOpenedFile(const CheckedFile& page, const CString& listedPath, FileIo& io) {
    return rewriting::RecoverInPlaceRewrite(page, listedPath, io);
}
