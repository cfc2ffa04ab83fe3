/*
 * Overwrites a file through its existing inode, so all its names show the new content. The old
 * content goes to a saved copy, which is flushed together with its folder before the first byte of
 * the file changes. OverwriteInPlace then runs once with the new content and, if that throws,
 * again with the old.
 */
#include "InPlaceRewrite.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "TemporaryFile.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <cerrno>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// Writes `content` over the file itself, from its first byte, and cuts it to that length.
void OverwriteInPlace(const Location& where, std::string_view content, const CString& listedPath,
                      FileIo& io) {
    // Opened without O_TRUNC: the old bytes stay until they are written over.
    UniqueFd fd(io, io.Open(where.target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) {
        throw CFileException(Step::Write, errno, listedPath);
    }
    if (const int error = WriteAll(io, fd.Get(), content, 0); error != 0) {
        throw CFileException(Step::Write, error, listedPath);
    }
    // Cuts off the old tail: when 60 bytes replace 100, bytes 60 to 99 would otherwise remain.
    if (io.Ftruncate(fd.Get(), static_cast<off_t>(content.size())) != 0) {
        throw CFileException(Step::Write, errno, listedPath);
    }
    if (io.Fdatasync(fd.Get()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    if (!fd.Close()) {
        throw CFileException(Step::Close, errno, listedPath);
    }
}

}  // namespace

void RewriteHardLinked(const Location& where, std::string_view newContent,
                       std::string_view oldContent, const CString& listedPath, FileIo& io) {
    TemporaryFile saved(io, listedPath);
    saved.CreateSavedCopy(where);
    if (const int error = WriteAll(io, saved.Fd(), oldContent); error != 0) {
        throw CFileException(Step::Write, error, listedPath);
    }
    if (io.Fdatasync(saved.Fd()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    saved.Close();
    // Flushing the copy's data does not make its name last; the folder's flush does.
    FlushFolder(io, where, listedPath);
    try {
        OverwriteInPlace(where, newContent, listedPath, io);
    } catch (const CFileException&) {
        // A failed flush or close leads here too, even with every new byte written. After a good
        // restore the first error is the one raised.
        try {
            OverwriteInPlace(where, oldContent, listedPath, io);
        } catch (const CFileException& restoreFailure) {
            const CString savedPath = saved.Path();
            saved.Release();
            // Carries the error number of the failed restore, not that of the write before it.
            throw CFileException(Step::Restore, restoreFailure.GetOsError(), listedPath,
                                 "Прежнее содержимое сохранено в файле " + savedPath + ".");
        }
        throw;
    }
}

}  // namespace rewriting
