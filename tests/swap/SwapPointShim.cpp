// Loaded with LD_PRELOAD into vantrel-batch, numbers the file calls the tool makes through libc
// and, at one chosen call, stops the tool and lets another process move names about before the
// call goes on. The swap sweep uses it to play a group member who replaces a page, its folder or
// a backup entry with a link at exactly that moment, with no timing involved.
//
//   VANTREL_SWAP_TRACE=F   append one line "N CALL WHAT" per call to F (WHAT: the path, or the
//                          file a descriptor stands for)
//   VANTREL_SWAP_AT=N      at call N, before making it, write its line to the FIFO
//   VANTREL_SWAP_FIFOS=D   D/request, then wait for one byte on the FIFO D/reply
//
// The calls are those of the tool's own imports that name or act on a file or folder: opening,
// looking at, linking, renaming, removing, making, changing the owner, mode or attributes of,
// flushing, cutting and listing; with them the attribute reads libacl makes through libc for the
// tool's ACL calls. Reads and writes of contents and closes are left out: between two of them no
// name is looked up, so a swap there is the same as at the next counted call. The flushes the
// tool hands to io_uring go by no libc call and name nothing: they are no point to swap at.
// Calls made from inside libc (fdopendir's own fstat, say) are not seen, and need not be: the
// tool's next counted call is where what it does next is decided. Every counted call holds one
// lock while it is numbered and paused, so that a background thread's calls cannot slip past a
// pause and the other process's move lands between two calls.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
unsigned long g_calls = 0;
unsigned long g_swapAt = 0;
int g_traceFd = -1;
const char* g_fifos = nullptr;
bool g_ready = false;

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The real open, for the shim's own files, which are not counted.
int RealOpen(const char* path, int flags) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags | O_CLOEXEC, 0644);
}

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(fd, text, length);
        if (done <= 0) {
            return;
        }
        text += done;
        length -= static_cast<size_t>(done);
    }
}

__attribute__((constructor)) void Start() {
    if (const char* trace = std::getenv("VANTREL_SWAP_TRACE")) {
        g_traceFd = RealOpen(trace, O_WRONLY | O_CREAT | O_APPEND);
    }
    if (const char* at = std::getenv("VANTREL_SWAP_AT")) {
        g_swapAt = std::strtoul(at, nullptr, 10);
    }
    g_fifos = std::getenv("VANTREL_SWAP_FIFOS");
    g_ready = true;
}

// The other process's turn: the call's line to the request FIFO, then one byte from the reply.
void HandOver(const char* line, size_t length) {
    if (g_fifos == nullptr) {
        return;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s/request", g_fifos);
    const int request = RealOpen(path, O_WRONLY);
    if (request >= 0) {
        WriteAll(request, line, length);
        ::close(request);
    }
    std::snprintf(path, sizeof path, "%s/reply", g_fifos);
    const int reply = RealOpen(path, O_RDONLY);
    if (reply >= 0) {
        char answer = 0;
        if (::read(reply, &answer, 1) < 0) {
            std::perror("swap shim: no answer");
        }
        ::close(reply);
    }
}

// Numbers one call; at the chosen one, stops for the other process before it is made.
class CountedCall {
  public:
    // For a call with two names (a rename, a link), `from` is the first and `dirFd`/`path` the
    // second: its line reads "FROM -> TO".
    CountedCall(const char* name, int dirFd, const char* path, int fromDirFd = -1,
                const char* from = nullptr)
        : guard_(g_lock) {
        if (!g_ready) {
            return;
        }
        ++g_calls;
        if (g_traceFd < 0 && g_calls != g_swapAt) {
            return;
        }
        char what[4096];
        size_t used = 0;
        if (from != nullptr) {
            Describe(fromDirFd, from, what, sizeof what / 2);
            used = std::strlen(what);
            std::snprintf(what + used, sizeof what - used, " -> ");
            used += 4;
        }
        Describe(dirFd, path, what + used, sizeof what - used);
        char line[8192];
        const int length = std::snprintf(line, sizeof line, "%lu %s %s\n", g_calls, name, what);
        const size_t size = length > 0 ? std::min(static_cast<size_t>(length), sizeof line - 1) : 0;
        if (g_traceFd >= 0) {
            WriteAll(g_traceFd, line, size);
        }
        if (g_calls == g_swapAt) {
            HandOver(line, size);
        }
    }

  private:
    // The path as given, with the folder its descriptor stands for when it is relative; or,
    // with no path, the file of the descriptor.
    static void Describe(int fd, const char* path, char* out, size_t size) {
        char base[4096] = "";
        if (fd >= 0 && (path == nullptr || path[0] != '/')) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t length = ::readlink(link, base, sizeof base - 1);
            base[length > 0 ? length : 0] = '\0';
        }
        if (path == nullptr) {
            std::snprintf(out, size, "%s", base[0] != '\0' ? base : "?");
        } else if (base[0] != '\0' && path[0] != '\0') {
            std::snprintf(out, size, "%s/%s", base, path);
        } else {
            std::snprintf(out, size, "%s", path[0] != '\0' ? path : base);
        }
    }

    std::lock_guard<std::mutex> guard_;
};

bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

// Each wrapper numbers its call and then makes it through the next library's function of the
// same name. The second argument of COUNTED is the descriptor a path is relative to, or -1.
#define COUNTED(name, fd, path, Type, ...)     \
    static const auto real = Next<Type>(name); \
    { CountedCall counted(name, fd, path); }   \
    return real(__VA_ARGS__)

// The same for a call with two names.
#define COUNTED_PAIR(name, fromFd, from, fd, path, Type, ...) \
    static const auto real = Next<Type>(name);                \
    { CountedCall counted(name, fd, path, fromFd, from); }    \
    return real(__VA_ARGS__)

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = TakesMode(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    COUNTED("open", AT_FDCWD, path, int (*)(const char*, int, ...), path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = TakesMode(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    COUNTED("openat", dirFd, path, int (*)(int, const char*, int, ...), dirFd, path, flags, mode);
}

int stat(const char* path, struct stat* info) {
    COUNTED("stat", AT_FDCWD, path, int (*)(const char*, struct stat*), path, info);
}

int lstat(const char* path, struct stat* info) {
    COUNTED("lstat", AT_FDCWD, path, int (*)(const char*, struct stat*), path, info);
}

int fstat(int fd, struct stat* info) {
    COUNTED("fstat", fd, nullptr, int (*)(int, struct stat*), fd, info);
}

int fstatat(int dirFd, const char* path, struct stat* info, int flags) {
    COUNTED("fstatat", dirFd, path, int (*)(int, const char*, struct stat*, int), dirFd, path, info,
            flags);
}

char* realpath(const char* path, char* resolved) {
    COUNTED("realpath", AT_FDCWD, path, char* (*)(const char*, char*), path, resolved);
}

int mkdir(const char* path, mode_t mode) {
    COUNTED("mkdir", AT_FDCWD, path, int (*)(const char*, mode_t), path, mode);
}

int mkdirat(int dirFd, const char* path, mode_t mode) {
    COUNTED("mkdirat", dirFd, path, int (*)(int, const char*, mode_t), dirFd, path, mode);
}

int rename(const char* from, const char* to) {
    COUNTED_PAIR("rename", AT_FDCWD, from, AT_FDCWD, to, int (*)(const char*, const char*), from,
                 to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    COUNTED_PAIR("renameat", fromDir, from, toDir, to, int (*)(int, const char*, int, const char*),
                 fromDir, from, toDir, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    COUNTED_PAIR("linkat", fromDir, from, toDir, to,
                 int (*)(int, const char*, int, const char*, int), fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    COUNTED("unlink", AT_FDCWD, path, int (*)(const char*), path);
}

int unlinkat(int dirFd, const char* path, int flags) {
    COUNTED("unlinkat", dirFd, path, int (*)(int, const char*, int), dirFd, path, flags);
}

int chmod(const char* path, mode_t mode) {
    COUNTED("chmod", AT_FDCWD, path, int (*)(const char*, mode_t), path, mode);
}

int fchmod(int fd, mode_t mode) {
    COUNTED("fchmod", fd, nullptr, int (*)(int, mode_t), fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    COUNTED("fchown", fd, nullptr, int (*)(int, uid_t, gid_t), fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    COUNTED("fsetxattr", fd, nullptr, int (*)(int, const char*, const void*, size_t, int), fd, name,
            value, size, flags);
}

int fremovexattr(int fd, const char* name) {
    COUNTED("fremovexattr", fd, nullptr, int (*)(int, const char*), fd, name);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    COUNTED("getxattr", AT_FDCWD, path, ssize_t(*)(const char*, const char*, void*, size_t), path,
            name, value, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
    COUNTED("lgetxattr", AT_FDCWD, path, ssize_t(*)(const char*, const char*, void*, size_t), path,
            name, value, size);
}

ssize_t llistxattr(const char* path, char* names, size_t size) {
    COUNTED("llistxattr", AT_FDCWD, path, ssize_t(*)(const char*, char*, size_t), path, names,
            size);
}

int fsync(int fd) {
    COUNTED("fsync", fd, nullptr, int (*)(int), fd);
}

int fdatasync(int fd) {
    COUNTED("fdatasync", fd, nullptr, int (*)(int), fd);
}

int ftruncate(int fd, off_t length) {
    COUNTED("ftruncate", fd, nullptr, int (*)(int, off_t), fd, length);
}

DIR* fdopendir(int fd) {
    COUNTED("fdopendir", fd, nullptr, DIR * (*)(int), fd);
}

struct dirent* readdir(DIR* folder) {
    COUNTED("readdir", dirfd(folder), nullptr, struct dirent * (*)(DIR*), folder);
}

}  // extern "C"
