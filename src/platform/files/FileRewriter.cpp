#include "FileRewriter.h"

#include "CFile.h"
#include "CFileException.h"
#include "FileLocation.h"
#include "InPlaceRewrite.h"
#include "RenameRewrite.h"

#include <sys/stat.h>
#include <cerrno>

void WriteWholeFile(const CString& path, std::string_view content, FileIo& io) {
    using Step = CFileException::Step;
    struct stat status {};
    if (io.Lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw CFileException(Step::Resolve, errno, path);
        }
        rewriting::ReplaceByRename(rewriting::LocateNew(path, io), content, path, io);
        return;
    }
    const rewriting::Location where = rewriting::Locate(path, io);
    if (!S_ISREG(where.status.st_mode)) {
        throw CFileException(Step::Replace, S_ISDIR(where.status.st_mode) ? EISDIR : EINVAL, path);
    }
    if (where.status.st_nlink > 1) {
        // All its names must keep seeing it, which only an in-place write with the old content
        // saved beside it gives.
        CFile file(io);
        if (!file.Open(path, CFile::Mode::Read)) {
            throw CFileException(Step::Read, file.OpenError(), path);
        }
        const CString oldContent = file.ReadAll();
        file.Close();
        rewriting::RewriteHardLinked(where, content, oldContent, path, io);
    } else {
        rewriting::ReplaceByRename(where, content, path, io);
    }
}

void RewriteFile(const CString& listedPath, std::string_view newContent,
                 std::string_view oldContent, FileIo& io) {
    const rewriting::Location where = rewriting::Locate(listedPath, io);
    if (where.status.st_nlink > 1) {
        rewriting::RewriteHardLinked(where, newContent, oldContent, listedPath, io);
    } else {
        rewriting::ReplaceByRename(where, newContent, listedPath, io);
    }
}
