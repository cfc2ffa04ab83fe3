/*
 * Opens nameless files in a folder and recognises the errors that mean none can be made.
 */
#include "AnonymousFile.h"

#include <fcntl.h>
#include <cerrno>

UniqueFd MakeAnonymousFile(FileIo& io, int folder, int access, mode_t mode) {
    return UniqueFd(io, io.OpenAt(folder, ".", O_TMPFILE | access | O_CLOEXEC, mode));
}

bool AnonymousFilesUnsupported(int error) {
    // A kernel that does not know O_TMPFILE sees a folder opened for writing: EISDIR.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}
