/*
 * Writes and flushes the new version before it takes the file's name, then flushes the folder so
 * that the rename lasts.
 */
#include "RenameRewrite.h"

#include "CFileException.h"
#include "NewVersion.h"

#include <cerrno>

namespace rewriting {

void ReplaceByRename(const Location& where, std::string_view content, const CString& listedPath,
                     FileIo& io) {
    // Opened first, so a folder that cannot be opened stops the work before anything is written.
    const UniqueFd folder = OpenFolder(io, where, listedPath);
    NewVersion version(io, where, listedPath);
    version.Write(content);
    if (io.Fdatasync(version.Fd()) != 0) {
        throw CFileException(CFileException::Step::Flush, errno, listedPath);
    }
    version.PutInPlace();
    if (io.Fsync(folder.Get()) != 0) {
        throw CFolderFlushException(errno, listedPath);
    }
}

}  // namespace rewriting
