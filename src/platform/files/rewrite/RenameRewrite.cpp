#include "RenameRewrite.h"

#include "CFileException.h"
#include "FolderFlush.h"
#include "NewVersion.h"

#include <cerrno>

namespace rewriting {

bool ReplaceByRename(const Location& where, std::string_view content, const CString& listedPath,
                     FileIo& io) {
    const UniqueFd folder = OpenFolder(io, where, listedPath);
    NewVersion version(io, where, listedPath);
    if (!version.Write(content)) {
        return false;
    }
    // The whole inode: the owner, mode, ACL and attributes it was given are part of what lasts.
    if (io.Fsync(version.Fd()) != 0) {
        throw CFileException(CFileException::Step::Flush, errno, listedPath);
    }
    version.PutInPlace();
    if (FlushFolder(io, folder.Get()) == FolderFlush::Failed) {
        throw CFolderFlushException(errno, listedPath);
    }
    return true;
}

}  // namespace rewriting
