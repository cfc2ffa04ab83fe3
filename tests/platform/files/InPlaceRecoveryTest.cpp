#include "CFileException.h"
#include "CheckedFile.h"
#include "FileByFile.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "FileRewriter.h"
#include "RewriteJournal.h"
#include "TempDir.h"
#include "WholeFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const std::string kOld =
    std::string(5000, 'o') + "<title>Old page title</title>" + std::string(5000, 'o');
const std::string kNew = std::string(5000, 'o') + "<title>New</title>" + std::string(5000, 'o');

// File calls that kill the process, as a power cut or kill -9 would, on entering the n-th
// use of one call: nothing after it runs, no destructor, no clean-up.
class KillingIo : public FileIo {
  public:
    enum class Call { Fsync, Link, Rename, PWrite, Ftruncate, Fdatasync, Unlink };
    // `anonymous`: whether the system makes files with no name, or the rewriter must name them.
    KillingIo(Call call, int nth, bool anonymous)
        : m_call(call), m_nth(nth), m_anonymous(anonymous) {}

    int Open(const char* path, int flags, mode_t mode) override {
        if (!m_anonymous && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileIo::Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        if (!m_anonymous && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileIo::OpenAt(folder, name, flags, mode);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        return At(Call::Rename), FileIo::RenameAt(fromFolder, from, toFolder, to);
    }

    int Fsync(int fd) override { return At(Call::Fsync), FileIo::Fsync(fd); }
    int LinkAt(int fd, int folder, const char* name) override {
        return At(Call::Link), FileIo::LinkAt(fd, folder, name);
    }
    int RenameAt(int folder, const char* from, const char* to) override {
        return At(Call::Rename), FileIo::RenameAt(folder, from, to);
    }
    ssize_t PWrite(int fd, const void* data, std::size_t length, off_t offset) override {
        if (m_call == Call::PWrite && ++m_seen == m_nth) {
            FileIo::PWrite(fd, data, length / 2, offset);  // cut off halfway through
            ::raise(SIGKILL);
        }
        return FileIo::PWrite(fd, data, length, offset);
    }
    int Ftruncate(int fd, off_t length) override {
        return At(Call::Ftruncate), FileIo::Ftruncate(fd, length);
    }
    int Fdatasync(int fd) override { return At(Call::Fdatasync), FileIo::Fdatasync(fd); }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return At(Call::Unlink), FileIo::UnlinkAt(folder, name, flags);
    }

  private:
    void At(Call call) {
        if (call == m_call && ++m_seen == m_nth) {
            ::raise(SIGKILL);
        }
    }
    Call m_call;
    int m_nth;
    bool m_anonymous;
    int m_seen = 0;
};

struct Kill {
    const char* name;
    KillingIo::Call call;
    int nth;
    bool anonymous = true;
};

void PrintTo(const Kill& kill, std::ostream* out) {
    *out << kill.name;
}

// Rewrites the page in a child process killed as `kill` says; whether the kill came.
bool KilledRewrite(const std::string& path, const Kill& kill) {
    const pid_t child = ::fork();
    if (child == 0) {
        KillingIo io(kill.call, kill.nth, kill.anonymous);
        FileByFilePass pass("<title>Old page title</title>", "<title>New</title>", io);
        pass.ReplaceInFile(path, ReplaceMode::AllFound);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

class KilledInPlaceRewrite : public testing::TestWithParam<Kill> {};

// A file with two names, its in-place rewrite killed at each step: one clean run afterwards
// leaves both names with the new content, replaced once, and nothing beside them. Restoring
// from a backup recovers the same way first; here the pass stands for every reader.
TEST_P(KilledInPlaceRewrite, OneCleanRunGivesTheNewContentOnce) {
    const Kill& kill = GetParam();
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, kOld);
    ASSERT_EQ(::link(path.c_str(), (dir / "second.html").c_str()), 0);

    ASSERT_TRUE(KilledRewrite(path, kill)) << "the rewrite ended before the kill";

    FileIo io;
    FileByFilePass pass("<title>Old page title</title>", "<title>New</title>", io);
    pass.ReplaceInFile(path, ReplaceMode::AllFound);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(ReadBytes(dir / "second.html"), kNew);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"page.html", "second.html"}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, KilledInPlaceRewrite,
    testing::Values(Kill{"saved_copy_being_flushed", KillingIo::Call::Fsync, 1},
                    Kill{"saved_copy_being_named", KillingIo::Call::Link, 1},
                    Kill{"folder_being_flushed", KillingIo::Call::Fsync, 2},
                    Kill{"halfway_through_the_write", KillingIo::Call::PWrite, 1},
                    Kill{"before_the_cut", KillingIo::Call::Ftruncate, 1},
                    Kill{"new_content_being_flushed", KillingIo::Call::Fdatasync, 1},
                    Kill{"saved_copy_being_removed", KillingIo::Call::Unlink, 1},
                    Kill{"named_copy_being_flushed", KillingIo::Call::Fsync, 1, false},
                    Kill{"named_copy_being_named", KillingIo::Call::Rename, 1, false},
                    Kill{"named_copy_before_the_cut", KillingIo::Call::Ftruncate, 1, false}),
    [](const testing::TestParamInfo<Kill>& info) { return info.param.name; });

// Recovery where nothing was cut off changes nothing; a file that cannot be reached is left
// to its reader to report.
TEST(KilledInPlaceRewrite, RecoveryWithoutASavedCopyLeavesTheFile) {
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, kOld);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    FileIo io;
    RecoverRewrite(path, io);
    RecoverRewrite(dir / "missing.html", io);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
}

// A run finds the copy a dead run left whatever its folder's listing is like: among more names
// than one read of the folder gives, or with the listing failing, when each page is looked at.
class ListingIo : public FileIo {
  public:
    explicit ListingIo(bool fails) : m_fails(fails) {}
    ssize_t ReadFolderEntries(int fd, void* buffer, std::size_t length) override {
        if (m_fails) {
            errno = EIO;
            return -1;
        }
        return FileIo::ReadFolderEntries(fd, buffer, length);
    }

  private:
    bool m_fails;
};

TEST(KilledInPlaceRewrite, TheCopyIsFoundHoweverTheFolderIsListed) {
    for (const auto& [fillers, listingFails] :
         {std::pair{0, false}, std::pair{3000, false}, std::pair{0, true}}) {
        SCOPED_TRACE(testing::Message()
                     << fillers << " names beside, listing fails " << listingFails);
        TempDir dir;
        std::vector<std::string> expected;
        for (int i = 0; i < fillers; ++i) {
            const std::string name = "a-neighbour-with-a-rather-long-name-" + std::to_string(i);
            WriteBytes(dir / name, "");
            expected.push_back(name);
        }
        const std::string path = dir / "page.html";
        WriteBytes(path, kOld);
        ASSERT_EQ(::link(path.c_str(), (dir / "second.html").c_str()), 0);
        ASSERT_TRUE(KilledRewrite(path, {"halfway", KillingIo::Call::PWrite, 1}));

        ListingIo io(listingFails);
        FileByFilePass pass("<title>Old page title</title>", "<title>New</title>", io);
        pass.ReplaceInFile(dir / "second.html", ReplaceMode::AllFound);
        pass.ReplaceInFile(path, ReplaceMode::AllFound);
        EXPECT_EQ(ReadBytes(path), kNew);
        expected.insert(expected.end(), {"page.html", "second.html"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(dir.Path()), expected);
    }
}

// A page rewritten in place whose saved copy could not be removed, met again in the same run, is
// looked at again: the copy is found to hold what the page held before, and goes.
class CopyStaysIo : public FileIo {
  public:
    int UnlinkAt(int folder, const char* name, int flags) override {
        if (std::string_view(name).ends_with(".vantrel-old") && !m_failed) {
            m_failed = true;
            errno = EIO;
            return -1;
        }
        return FileIo::UnlinkAt(folder, name, flags);
    }

  private:
    bool m_failed = false;
};

TEST(KilledInPlaceRewrite, ACopyLeftByThisRunIsFoundWhenItsPageIsMetAgain) {
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, kOld);
    ASSERT_EQ(::link(path.c_str(), (dir / "second.html").c_str()), 0);
    CopyStaysIo io;
    FileByFilePass pass("<title>Old page title</title>", "<title>New</title>", io);
    EXPECT_EQ(pass.ReplaceInFile(path, ReplaceMode::AllFound), PassOutcome::FileProcessed);
    EXPECT_EQ(Names(dir.Path()).size(), 3u) << "the copy was to stay";
    EXPECT_EQ(pass.ReplaceInFile(path, ReplaceMode::AllFound), PassOutcome::TextNotFound);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"page.html", "second.html"}));
}

// Remembers the most bytes any one read asked for.
class LargestRead : public FileIo {
  public:
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        largest = std::max(largest, length);
        return FileIo::Read(fd, buffer, length);
    }
    std::size_t largest = 0;
};

// A page with a saved copy beside it is told whole from cut off by its digest, read a piece at a
// time, however large the page: here one that holds the content being written, which stays.
TEST(RecoveryOfALargePage, ReadsThePageAPieceAtATime) {
    TempDir dir;
    const std::string path = dir / "a.html";
    const std::string written(3u << 20, 'n');
    WriteBytes(path, written);
    FileIo io;
    {
        const auto page = OpenListedPage(io, path, O_RDWR);
        ASSERT_TRUE(page);
        const rewriting::Location where = rewriting::LocateOpened(*page);
        rewriting::RewriteJournal journal(io, where, path);
        journal.Save("old", written);
        journal.Keep();  // as a run killed in its in-place write leaves it
    }
    LargestRead reading;
    const auto page = OpenListedPage(reading, path, O_RDWR);
    ASSERT_TRUE(page);
    EXPECT_FALSE(RecoverOpenedFile(*page, path, reading));
    EXPECT_EQ(ReadBytes(path), written);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.html"});
    EXPECT_LE(reading.largest, std::size_t{1} << 20);
}

// A saved copy larger than the most the tool holds whole is none the tool made: it is told of
// and not used, nor read past that most; one within it is.
TEST(RecoveryOfALargePage, ACopyLargerThanTheToolSavesIsNotUsed) {
    TempDir dir;
    const std::string path = dir / "a.html";
    WriteBytes(path, "cut off");
    FileIo io;
    const auto page = OpenListedPage(io, path, O_RDWR);
    ASSERT_TRUE(page);
    const rewriting::Location where = rewriting::LocateOpened(*page);
    const std::string old = "the old page, whole";
    {
        rewriting::RewriteJournal journal(io, where, path);
        journal.Save(old, "the new page");
        journal.Keep();
    }
    rewriting::RewriteJournal journal(io, where, path);
    try {
        journal.Find(old.size() - 1);
        ADD_FAILURE() << "a copy larger than the most was used";
    } catch (const CFileException& refused) {
        EXPECT_EQ(refused.GetOsError(), ENOTRECOVERABLE);
    }
    const auto found = journal.Find(old.size());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->oldContent, old);
}

}  // namespace
