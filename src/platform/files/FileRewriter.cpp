#include "FileRewriter.h"

#include "CFile.h"
#include "CFileException.h"
#include "FileAttributes.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"
#include "RenameRewrite.h"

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
    if (where.status.st_nlink > 1) {
        rewriting::RewriteInPlace(where, newContent, oldContent(), listedPath, io);
        return;
    }
    try {
        rewriting::ReplaceByRename(where, newContent, listedPath, io);
    } catch (const rewriting::AttributesNotCarried&) {
        rewriting::RewriteInPlace(where, newContent, oldContent(), listedPath, io);
    }
}

}  // namespace

void WriteWholeFile(const CString& path, std::string_view content, FileIo& io) {
    struct stat status {};
    if (io.Lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw CFileException(Step::Resolve, errno, path);
        }
        rewriting::ReplaceByRename(rewriting::LocateNew(path, io), content, path, io);
        return;
    }
    RecoverRewrite(path, io);
    const rewriting::Location where = rewriting::Locate(path, io);
    if (!S_ISREG(where.status.st_mode)) {
        throw CFileException(Step::Replace, S_ISDIR(where.status.st_mode) ? EISDIR : EINVAL, path);
    }
    Rewrite(
        where, content,
        [&] {
            CFile file(io);
            if (!file.Open(path, CFile::Mode::Read)) {
                throw CFileException(Step::Read, file.OpenError(), path);
            }
            CString oldContent = file.ReadAll();
            file.Close();
            return oldContent;
        },
        path, io);
}

void RewriteFile(const CString& listedPath, std::string_view newContent,
                 std::string_view oldContent, FileIo& io) {
    Rewrite(
        rewriting::Locate(listedPath, io), newContent, [oldContent] { return oldContent; },
        listedPath, io);
}

void RecoverRewrite(const CString& path, FileIo& io) {
    rewriting::RecoverInPlaceRewrite(path, io);
}
