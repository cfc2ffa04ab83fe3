#include "OwnInput.h"

#include "DescriptorPath.h"
#include "PrivateFolder.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <utility>

OpenedInput OpenOwnInput(FileIo& io, const CString& path, bool pipe) {
    // Looked at before it is opened, so that nothing but a regular file or a pipe is, a device
    // never.
    WalkPolicy policy{Links::ThroughPrivateFolders, WalkEnd::RegularFile};
    policy.pipeAtEnd = true;
    auto walked = Walk(io, path, policy);
    if (auto* failure = std::get_if<WalkFailure>(&walked)) {
        return std::move(*failure);
    }
    CheckedFile& found = std::get<CheckedFile>(walked);
    const bool isPipe = S_ISFIFO(found.status.st_mode);
    if (isPipe && !pipe) {
        WalkFailure failure;
        failure.cause = EINVAL;
        return failure;
    }
    // A pipe is not open yet, and is judged by its mode: its group's bits are at least what its
    // ACL lets anybody write.
    const std::optional<WriteAccess> access =
        isPipe ? WriteAccessByMode(found.status)
               : WriteAccessOf(io, found.file.Get(), found.status);
    if (!access) {
        WalkFailure failure;
        failure.cause = errno;
        return failure;
    }
    // A pipe's writer is whoever opens it: only the user's own, closed to others, is taken.
    const bool owned =
        isPipe ? found.status.st_uid == ::geteuid() : OwnedByUserOrAdministrator(found.status);
    if (!owned || OthersMayWrite(*access)) {
        return WrittenByOthers{found.path, found.status, *access};
    }
    if (isPipe) {
        // Opened only now, through what was judged: the open waits for a writer, and no writer
        // waiting for a reader was let go before.
        UniqueFd waiting(
            io, io.Open(DescriptorPath(found.file.Get()).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (!waiting) {
            WalkFailure failure;
            failure.cause = errno;
            return failure;
        }
        found.file = std::move(waiting);
    }
    return std::move(found);
}
