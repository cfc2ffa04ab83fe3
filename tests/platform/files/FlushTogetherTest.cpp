#include "FileIo.h"
#include "FlushRing.h"
#include "FlushTogether.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <array>
#include <set>
#include <utility>
#include <vector>

namespace {

// Says which descriptors lie in memory, and records every flush that reaches it. The files are
// pipes, which the ring cannot flush: a flush made at all is made here, one by one.
class InMemoryIo : public FileIo {
  public:
    explicit InMemoryIo(std::set<int> inMemory) : m_inMemory(std::move(inMemory)) {}
    bool HeldInMemory(int fd) override { return m_inMemory.contains(fd); }
    int Fsync(int fd) override {
        flushed.push_back(fd);
        return 0;
    }
    std::vector<int> flushed;

  private:
    std::set<int> m_inMemory;
};

class Pipes {
  public:
    explicit Pipes(int count) {
        for (int i = 0; i < count; ++i) {
            std::array<int, 2> ends{};
            EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
            m_fds.push_back(ends[0]);
            m_fds.push_back(ends[1]);
        }
    }
    ~Pipes() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }
    Pipes(const Pipes&) = delete;
    Pipes& operator=(const Pipes&) = delete;
    const std::vector<int>& Fds() const { return m_fds; }

  private:
    std::vector<int> m_fds;
};

// A flush on a file system kept in memory does nothing: such files are reported flushed without
// one, and only the others are flushed.
TEST(FlushTogether, FilesKeptInMemoryAreNotFlushed) {
    const Pipes pipes(2);
    const std::vector<int>& fds = pipes.Fds();
    struct Case {
        const char* name;
        std::set<int> inMemory;
        std::vector<int> flushed;
    };
    const Case cases[] = {
        {"every file in memory", {fds.begin(), fds.end()}, {}},
        {"some in memory", {fds[0], fds[2]}, {fds[1], fds[3]}},
        {"none in memory", {}, fds},
    };
    for (const Case& c : cases) {
        InMemoryIo io(c.inMemory);
        FlushRing ring;
        std::vector<int> errors;
        StartFlushesTogether(io, ring, fds)->Wait(errors);
        EXPECT_EQ(errors, std::vector<int>(fds.size(), 0)) << c.name;
        EXPECT_EQ(std::set<int>(io.flushed.begin(), io.flushed.end()),
                  std::set<int>(c.flushed.begin(), c.flushed.end()))
            << c.name;
    }
}

TEST(FlushTogether, AFileInSharedMemoryIsKnownToBeKeptInMemory) {
    struct statfs shared {};
    if (::statfs("/dev/shm", &shared) != 0 || shared.f_type != TMPFS_MAGIC) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    const int inMemory = ::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inMemory, 0);
    const Pipes pipe(1);
    FileIo io;
    EXPECT_TRUE(io.HeldInMemory(inMemory));
    EXPECT_FALSE(io.HeldInMemory(pipe.Fds().front()));
    ::close(inMemory);
}

}  // namespace
