// Loaded with LD_PRELOAD into vantrel-batch, makes every malloc fail from the Nth call on, so
// that the sweep can check what the tool does when memory runs out at any point of a run.
//
//   VANTREL_MALLOC_FAIL_FROM=N    the first call to fail (counting from 1); unset or 0: none
//   VANTREL_MALLOC_COUNT_FILE=F   at exit, write the number of calls made to F
//
// Calls are counted from the moment the shim starts, after the libraries the tool loads have
// started, so that what is swept is the tool's own run. Nothing here allocates.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

unsigned long g_calls = 0;
unsigned long g_failFrom = 0;
bool g_counting = false;

__attribute__((constructor)) void StartCounting() {
    const char* from = std::getenv("VANTREL_MALLOC_FAIL_FROM");
    g_failFrom = from != nullptr ? std::strtoul(from, nullptr, 10) : 0;
    g_counting = true;
}

__attribute__((destructor)) void ReportCount() {
    g_counting = false;
    const char* path = std::getenv("VANTREL_MALLOC_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu\n", g_calls);
    if (length > 0 && ::write(fd, text, static_cast<std::size_t>(length)) < 0) {
        std::perror("malloc shim: count not written");
    }
    ::close(fd);
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    if (g_counting) {
        ++g_calls;
        if (g_failFrom != 0 && g_calls >= g_failFrom) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    return __libc_malloc(size);
}
