#include "RenameRewrite.h"

#include "CFileException.h"
#include "FileAttributes.h"
#include "FileBytes.h"
#include "TemporaryFile.h"

#include <cerrno>

namespace rewriting {

void ReplaceByRename(const Location& where, std::string_view content, const CString& listedPath,
                     FileIo& io) {
    using Step = CFileException::Step;
    const UniqueFd folder = OpenFolder(io, where, listedPath);
    TemporaryFile temporary(io, listedPath);
    temporary.CreateNewVersion(where);
    if (const int error = WriteAll(io, temporary.Fd(), content); error != 0) {
        throw CFileException(Step::Write, error, listedPath);
    }
    CopyAttributes(io, temporary.Fd(), where, listedPath);
    if (io.Fdatasync(temporary.Fd()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    temporary.Name(where);
    temporary.Close();
    if (io.Rename(temporary.Path().c_str(), where.target.c_str()) != 0) {
        throw CFileException(Step::Replace, errno, listedPath);
    }
    temporary.Release();
    if (io.Fsync(folder.Get()) != 0) {
        throw CFolderFlushException(errno, listedPath);
    }
}

}  // namespace rewriting
