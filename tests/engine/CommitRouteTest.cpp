#include "CommitPolicy.h"
#include "OneByOneFlushes.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// How a grouped run meets its log and its folders: a log that fails is a stop of its own that
// changes nothing more, and a folder is one folder whatever path leads to it.
namespace {

namespace fs = std::filesystem;

// Refuses the log from its n-th call on (a line or the word that the lines are complete),
// as a full disk under standard output does, and notes any call after that.
class FailingSink : public RecordingSink {
  public:
    explicit FailingSink(int failFrom) : m_failFrom(failFrom) {}
    int callsAfterFailure = 0;
    std::string taken;  // the lines the sink took before it failed

    LogStatus OnLogAppended(std::string_view text) override {
        RecordingSink::OnLogAppended(text);
        if (Fails()) {
            return {ENOSPC, "журнал"};
        }
        taken.append(text);
        return {};
    }
    LogStatus OnLinesComplete() override {
        return Fails() ? LogStatus{ENOSPC, "журнал"} : LogStatus{};
    }

  private:
    bool Fails() {
        ++m_calls;
        callsAfterFailure += m_calls > m_failFrom;
        return m_calls >= m_failFrom;
    }
    int m_failFrom;
    int m_calls = 0;
};

TEST(CommitRouteTest, ALogThatFailsStopsTheRunWithACauseOfItsOwn) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    const std::vector<std::string> pages = {"a.html", "b.html", "c.html"};
    for (int failFrom = 1; failFrom <= 6; ++failFrom) {
        SCOPED_TRACE("the sink fails from its call " + std::to_string(failFrom));
        for (const std::string& page : pages) {
            WriteBytes(page, "2020");
        }
        // a.html met again: the group commits before it is read, and once more at the end.
        WriteBytes("List.txt", ">a.html\n>b.html\n>a.html\n>c.html\n>");
        FailingSink sink(failFrom);
        FileIo io;
        ASSERT_EQ(RunReplacement({"2020", "2020-2026", ReplaceMode::FirstFound}, io, sink),
                  RunEnd::Stopped);
        ASSERT_EQ(sink.causes, std::vector<RunSink::StopCause>{RunSink::StopCause::Log});
        EXPECT_EQ(sink.callsAfterFailure, 0) << "the log was written to after it failed";
        const std::string& message = sink.errors[0];
        EXPECT_EQ(message.rfind("Не удалось вывести журнал в журнал: ", 0), 0u) << message;
        for (const std::string& page : pages) {
            const std::string content = ReadBytes(page);
            if (content == "2020") {
                continue;
            }
            const bool logged =
                sink.taken.find("Файл " + page + " обработан.") != std::string::npos;
            const bool named =
                message.find("* Файл " + page + " обработан, но") != std::string::npos;
            EXPECT_TRUE(logged || named) << page << " rewritten and never named\n" << message;
        }
    }
}

// Counts the flushes of folders.
class FolderFlushCount : public FileIo {
  public:
    int folderFlushes = 0;
    int Fsync(int fd) override {
        struct stat status {};
        folderFlushes += ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
        return FileIo::Fsync(fd);
    }
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing&) override {
        return OneByOneFlushes::Start(*this, std::move(fds));
    }
};

TEST(CommitRouteTest, AFolderReachedByTwoPathsIsFlushedOnce) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    fs::create_directory("d");
    fs::create_directory_symlink("d", "e");
    WriteBytes("d/a.html", "old");
    WriteBytes("d/b.html", "old");
    WriteBytes("List.txt", ">d/a.html\n>e/b.html\n>");
    RecordingSink sink;
    FolderFlushCount io;
    ASSERT_EQ(RunReplacement({"old", "new", ReplaceMode::FirstFound}, io, sink), RunEnd::Completed);
    EXPECT_EQ(ReadBytes("d/b.html"), "new");
    EXPECT_EQ(io.folderFlushes, 1);
}

// The policy alone, from figures: full, large, near the descriptor limit, old, or kept in memory.
TEST(CommitRouteTest, TheCommitIsDueFromTheFiguresAlone) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    const CommitLimits limits;
    const BatchFigures none;
    const BatchFigures young{3, 100, 6, now, false};
    struct Case {
        const char* name;
        BatchFigures open;
        BatchFigures committing;
        std::size_t descriptorLimit;
        bool due;
    };
    const Case cases[] = {
        {"nothing staged", none, none, 1024, false},
        {"a few young pages", young, none, 1024, false},
        {"as many pages as the limit", {16, 100, 32, now, false}, none, 1024, true},
        {"many bytes", {1, limits.bytes, 2, now, false}, none, 1024, true},
        {"old pages", {1, 10, 2, now - limits.age, false}, none, 1024, true},
        {"a commit under way that is old", none, {1, 10, 2, now - limits.age, false}, 1024, true},
        {"near the descriptor limit", young, {100, 10, 200, now, false}, 230, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommitDue(limits, 16, c.descriptorLimit, c.open, c.committing, now), c.due)
            << c.name;
    }
    // A commit that flushes nothing is due sooner, whatever the page limit has grown to.
    const BatchFigures inMemory{limits.inMemoryPages, 100, 128, now, false, true};
    BatchFigures onDisk = inMemory;
    onDisk.inMemory = false;
    EXPECT_TRUE(CommitDue(limits, limits.pages, 1024, inMemory, none, now));
    EXPECT_FALSE(CommitDue(limits, limits.pages, 1024, onDisk, none, now));
    EXPECT_EQ(NextPageLimit(limits, 16), 32u);
    EXPECT_EQ(NextPageLimit(limits, limits.pages), limits.pages);
}

}  // namespace
