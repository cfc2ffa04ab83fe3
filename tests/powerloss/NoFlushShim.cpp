// Loaded with LD_PRELOAD into vantrel-batch, switches one kind of flush off, so that the
// power-loss harness can show that it catches a rewriter that leaves it out:
//
//   VANTREL_NO_FLUSH=data     fsync and fdatasync of a regular file do nothing and succeed, and
//                             sync_file_range starts no write-back
//   VANTREL_NO_FLUSH=folder   fsync and fdatasync of a folder do nothing and succeed
//
// Either way the io_uring ring cannot be set up, so that a group's flushes are made one by one
// through the calls above rather than through the ring, which the shim cannot see. What a call
// flushes is told by the descriptor's file type, whichever call (fsync or fdatasync) makes it and
// however the file was renamed before.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

struct io_uring;
struct io_uring_params;

namespace {

enum class Skipped { Nothing, Data, Folder };

Skipped SkippedFlush() {
    static const Skipped skipped = [] {
        const char* what = std::getenv("VANTREL_NO_FLUSH");
        if (what != nullptr && std::strcmp(what, "data") == 0) {
            return Skipped::Data;
        }
        if (what != nullptr && std::strcmp(what, "folder") == 0) {
            return Skipped::Folder;
        }
        return Skipped::Nothing;
    }();
    return skipped;
}

bool IsSkipped(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;  // the real call reports the bad descriptor
    }
    switch (SkippedFlush()) {
        case Skipped::Data:
            return S_ISREG(status.st_mode);
        case Skipped::Folder:
            return S_ISDIR(status.st_mode);
        case Skipped::Nothing:
            break;
    }
    return false;
}

template <typename Call>
Call Next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    return IsSkipped(fd) ? 0 : real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    return IsSkipped(fd) ? 0 : real(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
    static const auto real = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return IsSkipped(fd) ? 0 : real(fd, offset, length, flags);
}

// liburing's two ways of setting a ring up, which the tool takes from the shared library: a
// kernel without the ring answers so, and the tool then flushes each file with its own call.
extern "C" int io_uring_queue_init(unsigned /*entries*/, io_uring* /*ring*/, unsigned /*flags*/) {
    return -ENOSYS;
}

extern "C" int io_uring_queue_init_params(unsigned /*entries*/, io_uring* /*ring*/,
                                          io_uring_params* /*params*/) {
    return -ENOSYS;
}
