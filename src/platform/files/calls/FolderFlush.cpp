#include "FolderFlush.h"

#include <sys/stat.h>
#include <cerrno>

FolderFlush FlushFolder(FileIo& io, int folder) {
    return FolderFlushOf(io.Fsync(folder) == 0 ? 0 : errno);
}

FolderFlush FolderFlushOf(int error) {
    if (error == 0) {
        return FolderFlush::Lasts;
    }
    if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP) {
        return FolderFlush::Unsupported;
    }
    errno = error;
    return FolderFlush::Failed;
}

bool FoldersWithoutFlush::FirstMet(FileIo& io, int folder) {
    struct stat status {};
    // A folder that cannot be told from the others is told of each time rather than never.
    return io.Fstat(folder, &status) != 0 || FirstMet(IdentityOf(status));
}
