#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder that a fuzz target works in for the whole of its run: it becomes the current
// directory, and goes with everything in it when the target exits. It lies in shared memory
// where there is some, so that the many small writes of a fuzz run never wait for a disk.
inline void EnterFuzzSandbox() {
    static std::string sandbox;
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = base / "vantrel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("fuzz sandbox");
        std::abort();
    }
    sandbox = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
    });
}

// Puts exactly `bytes` into the file `name` of the current directory.
inline void WriteFuzzFile(const char* name, std::string_view bytes) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
        std::perror(name);
        std::abort();
    }
}
