#include "CFileException.h"
#include "FaultyIo.h"
#include "FileByFile.h"
#include "FileErrorText.h"
#include "FileRewriter.h"
#include "OwnNames.h"
#include "TempDir.h"
#include "WholeFileWriter.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace {

using Call = FaultyIo::Call;

struct Fault {
    const char* name;
    Call call;
    int error;
    bool hardLinked;  // whether the file has a second name, which makes it rewritten in place
    int nth = 1;      // which use of the call fails
};

// A page opened at its name with no link followed needs no look at its entry: the first is right
// before its rename; in place, the saved copy's two names are looked up first.
constexpr int kEntryCheckedAgain = 1;
constexpr int kRewritesLookUp = 2;

// The folders on the way to a file in `folder` are opened one by one, each closed once the next
// is open, and the last is listed once for saved copies through a descriptor of its own: so many
// closes come before the file's own.
int ClosesOnTheWay(const std::string& folder) {
    return static_cast<int>(std::count(folder.begin(), folder.end(), '/')) + 1;
}

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class RewriteFailure : public testing::TestWithParam<Fault> {};

// Whatever call fails, the file keeps its old content to the byte, nothing is left beside it,
// and the error names the file and its cause.
TEST_P(RewriteFailure, LeavesTheOldContentAndNoTemporaryFile) {
    const Fault& fault = GetParam();
    TempDir dir;
    const std::string path = dir / "page.html";
    const std::string old =
        std::string(10000, 'o') + "<title>Old</title>" + std::string(10000, 'o');
    WriteBytes(path, old);
    std::vector<std::string> expectedNames = {"page.html"};
    if (fault.hardLinked) {
        ASSERT_EQ(::link(path.c_str(), (dir / "second.html").c_str()), 0);
        expectedNames.push_back("second.html");
    }
    FaultyIo io(fault.call, fault.error,
                fault.nth + (fault.call == Call::Close ? ClosesOnTheWay(dir.Path()) : 0));
    FileByFilePass pass("<title>Old</title>", "<title>New, and longer</title>", io);
    try {
        pass.ReplaceInFile(path, ReplaceMode::AllFound);
        FAIL() << "the failure was not reported";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetFileName(), path);
        EXPECT_NE(FileErrorText(error.Error()).find(path), std::string::npos);
        EXPECT_NE(FileErrorText(error.Error()).find(CauseText(fault.error)), std::string::npos)
            << FileErrorText(error.Error());
    }
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(Names(dir.Path()), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, RewriteFailure,
    testing::Values(Fault{"temporary_not_created", Call::OpenTemporary, EACCES, false},
                    Fault{"disk_full_at_once", Call::Write, ENOSPC, false},
                    Fault{"disk_full_midway", Call::ShortWrite, ENOSPC, false},
                    Fault{"permissions_not_set", Call::Fchmod, EPERM, false},
                    Fault{"flush_fails", Call::Fdatasync, EIO, false},
                    Fault{"reading_close_fails", Call::Close, EIO, false, 1},
                    Fault{"temporary_close_fails", Call::Close, EIO, false, 2},
                    Fault{"folder_flush_fails_on_saved_copy", Call::Fsync, EIO, true},
                    Fault{"naming_fails", Call::Link, EMLINK, false},
                    Fault{"rename_fails", Call::Rename, EBUSY, false},
                    Fault{"hard_linked_copy_not_created", Call::OpenTemporary, EACCES, true},
                    Fault{"hard_linked_disk_full", Call::PWrite, ENOSPC, true},
                    Fault{"hard_linked_truncate_fails", Call::Ftruncate, EIO, true},
                    Fault{"saved_copy_not_looked_up", Call::Lstat, EIO, true, 1},
                    Fault{"file_not_found_again", Call::Lstat, EIO, false, kEntryCheckedAgain},
                    Fault{"hard_linked_file_not_found_again", Call::Lstat, EACCES, true,
                          kRewritesLookUp}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// A real full disk: a tiny file system, filled up but for a little, on which the new content
// cannot fit while the old one can stay.
TEST(RewriteFailure, RealFullDiskLeavesTheFileWhole) {
    TempDir dir;
    const std::string mountPoint = dir / "small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::string path = mountPoint + "/page.html";
    const std::string old = "<title>Old</title>" + std::string(100 * 1024, 'o');
    WriteBytes(path, old);
    // Fill the rest so that a second copy of the page cannot be written.
    WriteBytes(mountPoint + "/filler", std::string(120 * 1024, 'f'));
    FileIo io;
    FileByFilePass pass("<title>Old</title>", "<title>New</title>", io);
    EXPECT_THROW(pass.ReplaceInFile(path, ReplaceMode::FirstFound), CFileException);
    const std::string after = ReadBytes(path);
    const std::vector<std::string> names = Names(mountPoint);
    ::umount(mountPoint.c_str());
    EXPECT_EQ(after, old);
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "page.html"}));
}

TEST(RewriteFailure, AFailedRestoreKeepsTheSavedCopyAndNamesIt) {
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, "<title>Old</title>");
    ASSERT_EQ(::link(path.c_str(), (dir / "second.html").c_str()), 0);
    // Both the in-place write and its undoing fail.
    class BothWritesFail : public FileIo {
        ssize_t PWrite(int, const void*, std::size_t, off_t) override {
            errno = EIO;
            return -1;
        }
    } io;
    FileByFilePass pass("<title>Old</title>", "<title>New</title>", io);
    try {
        pass.ReplaceInFile(path, ReplaceMode::AllFound);
        FAIL() << "the failure was not reported";
    } catch (const CFileException& error) {
        const std::vector<std::string> names = Names(dir.Path());
        ASSERT_EQ(names.size(), 3u);
        const std::string saved = dir / names[0];  // the hidden copy sorts first
        EXPECT_NE(FileErrorText(error.Error()).find(saved), std::string::npos)
            << FileErrorText(error.Error());
        EXPECT_EQ(ReadBytes(saved), "<title>Old</title>");
    }
}

// The name a new version has before it replaces its file: a version left there by a run that
// was stopped at that moment is cleared by the next rewrite, with an anonymous new version and
// with a named one alike (where the system makes no anonymous files), and for a page its group
// may write, whose version carried that mode.
TEST(NewVersionName, ALeftoverOfAStoppedRunIsCleared) {
    for (const bool anonymous : {true, false}) {
        for (const mode_t mode : {0644, 0664}) {
            SCOPED_TRACE(testing::Message() << (anonymous ? "anonymous" : "named") << " " << mode);
            TempDir dir;
            const std::string path = dir / "page.html";
            WriteBytes(path, "<title>Old</title>");
            WriteBytes(dir / ".page.html.vantrel-new", "<title>Stale</title>");
            ::chmod(path.c_str(), mode);
            ::chmod((dir / ".page.html.vantrel-new").c_str(), mode);
            FaultyIo noAnonymousFiles(Call::OpenTemporary, EOPNOTSUPP);
            FileIo plain;
            FileByFilePass pass("<title>Old</title>", "<title>New</title>",
                                anonymous ? static_cast<FileIo&>(plain) : noAnonymousFiles);
            EXPECT_EQ(pass.ReplaceInFile(path, ReplaceMode::FirstFound),
                      PassOutcome::FileProcessed);
            EXPECT_EQ(ReadBytes(path), "<title>New</title>");
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
        }
    }
}

// Only a plain file with no other name, that no other user may write, is taken for a leftover,
// and removed. Anything else at the name stays as it is and is named on standard error; the page
// is rewritten all the same, its new version under another name of the tool's own.
TEST(NewVersionName, AnythingElseThereIsKept) {
    enum class Blocker { Folder, Link, SecondName, WritableByOthers };
    for (const bool anonymous : {true, false}) {
        for (const Blocker blocker :
             {Blocker::Folder, Blocker::Link, Blocker::SecondName, Blocker::WritableByOthers}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(blocker) << " " << anonymous);
            TempDir dir;
            const std::string path = dir / "page.html";
            const std::string name = dir / ".page.html.vantrel-new";
            WriteBytes(path, "<title>Old</title>");
            WriteBytes(dir / "other.html", "other");
            switch (blocker) {
                case Blocker::Folder:
                    std::filesystem::create_directory(name);
                    break;
                case Blocker::Link:
                    std::filesystem::create_symlink("other.html", name);
                    break;
                case Blocker::SecondName:
                    std::filesystem::create_hard_link(dir / "other.html", name);
                    break;
                case Blocker::WritableByOthers:
                    WriteBytes(name, "planted");
                    ::chmod(name.c_str(), 0664);
                    break;
            }
            FileIo plain;
            FaultyIo noAnonymousFiles(Call::OpenTemporary, EOPNOTSUPP);
            FileByFilePass pass("<title>Old</title>", "<title>New</title>",
                                anonymous ? static_cast<FileIo&>(plain) : noAnonymousFiles);
            testing::internal::CaptureStderr();
            const PassOutcome outcome = pass.ReplaceInFile(path, ReplaceMode::FirstFound);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(outcome, PassOutcome::FileProcessed);
            EXPECT_EQ(ReadBytes(path), "<title>New</title>");
            EXPECT_EQ(ReadBytes(dir / "other.html"), "other");
            EXPECT_EQ(std::filesystem::symlink_status(name).type(),
                      blocker == Blocker::Folder ? std::filesystem::file_type::directory
                      : blocker == Blocker::Link ? std::filesystem::file_type::symlink
                                                 : std::filesystem::file_type::regular);
            EXPECT_EQ(Names(dir.Path()).size(), 3u) << "a temporary was left";
            // A new version named only right before its rename meets the name only then.
            EXPECT_NE(said.find(name), std::string::npos) << said;
        }
    }
}

}  // namespace

namespace {

// A whole file written anew: made with the folder's usual mode, or put over an existing file
// keeping its mode and every name it has; a failure leaves the old file and nothing beside it.
TEST(WriteWholeFile, MakesOrReplacesAFileAtomically) {
    TempDir dir;
    const std::string made = dir / "made.txt";
    const mode_t previousMask = ::umask(027);
    FileIo io;
    WriteWholeFile(made, ">a\r\n>\r\n", io);
    ::umask(previousMask);
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(made), ">a\r\n>\r\n");

    const std::string kept = dir / "kept.txt";
    WriteBytes(kept, "old");
    ::chmod(kept.c_str(), 0604);
    ASSERT_EQ(::link(kept.c_str(), (dir / "other.txt").c_str()), 0);
    WriteWholeFile(kept, "new content", io);
    EXPECT_EQ(ReadBytes(dir / "other.txt"), "new content");
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);

    FaultyIo failing(FaultyIo::Call::Rename, EIO);
    EXPECT_THROW(WriteWholeFile(made, "lost", failing), CFileException);
    EXPECT_EQ(ReadBytes(made), ">a\r\n>\r\n");
    EXPECT_THROW(WriteWholeFile(dir / "missing/x.txt", "x", io), CFileException);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_THROW(WriteWholeFile(dir / "folder", "x", io), CFileException);
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"folder", "kept.txt", "made.txt", "other.txt"}));
}

}  // namespace

namespace {

// Once the new version is renamed over the file, the file holds its new content, whatever
// follows: a failing flush of the folder is told as such, apart from the failures that leave
// the file as it was, and says that the new content may not survive a power failure.
TEST(FolderFlush, AFailureAfterTheRenameKeepsTheNewContentAndSaysSo) {
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, "<title>Old</title>");
    FaultyIo io(Call::Fsync, EIO);
    try {
        RewriteFile(path, "<title>New</title>", "<title>Old</title>", io);
        FAIL() << "the failure was not reported";
    } catch (const CFolderFlushException& error) {
        EXPECT_EQ(error.GetFileName(), path);
        for (const std::string& part : {path, CauseText(EIO), std::string("питания")}) {
            EXPECT_NE(FileErrorText(error.Error()).find(part), std::string::npos)
                << FileErrorText(error.Error());
        }
    }
    EXPECT_EQ(ReadBytes(path), "<title>New</title>");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
}

// The folder is opened before anything changes, so that a process out of descriptors, or one
// not let into the folder, stops with the file untouched and nothing beside it.
TEST(FolderFlush, AFolderThatCannotBeOpenedStopsBeforeTheFileChanges) {
    for (const int cause : {EMFILE, EACCES, EIO}) {
        SCOPED_TRACE(cause);
        TempDir dir;
        const std::string path = dir / "page.html";
        WriteBytes(path, "<title>Old</title>");
        class FolderNotOpened : public FileIo {
          public:
            explicit FolderNotOpened(int error) : m_error(error) {}
            int Open(const char* name, int flags, mode_t mode) override {
                if ((flags & O_DIRECTORY) != 0 && (flags & O_TMPFILE) != O_TMPFILE) {
                    errno = m_error;
                    return -1;
                }
                return FileIo::Open(name, flags, mode);
            }

          private:
            int m_error;
        } io(cause);
        try {
            RewriteFile(path, "<title>New</title>", "<title>Old</title>", io);
            FAIL() << "the failure was not reported";
        } catch (const CFolderFlushException& error) {
            FAIL() << "taken for a rewrite done: " << FileErrorText(error.Error());
        } catch (const CFileException& error) {
            EXPECT_NE(FileErrorText(error.Error()).find(CauseText(cause)), std::string::npos)
                << FileErrorText(error.Error());
        }
        EXPECT_EQ(ReadBytes(path), "<title>Old</title>");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
    }
}

// Memory that runs out the moment the new version has got its name, before anything else is
// done, still leaves no named version behind.
TEST(NewVersionName, NoNamedVersionOutlivesAFailureRightAfterNaming) {
    TempDir dir;
    const std::string path = dir / "page.html";
    WriteBytes(path, "<title>Old</title>");
    class OutOfMemoryAfterLink : public FileIo {
        int LinkAt(int fd, int folder, const char* name) override {
            if (FileIo::LinkAt(fd, folder, name) == 0) {
                throw std::bad_alloc();
            }
            return -1;
        }
    } io;
    EXPECT_THROW(RewriteFile(path, "<title>New</title>", "<title>Old</title>", io), std::bad_alloc);
    EXPECT_EQ(ReadBytes(path), "<title>Old</title>");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
}

}  // namespace

namespace {

// The names the rewriter gives its own files, and only those, are known for its own.
TEST(OwnFileNames, AreToldFromTheUsersFiles) {
    struct Case {
        const char* name;
        bool own;
    };
    for (const Case& c :
         {Case{".page.html.vantrel-new", true}, Case{".x.vantrel-new", true},
          Case{".page.html.vantrel-k3x9q0ab", true}, Case{"page.html.vantrel-new", false},
          Case{"..vantrel-new", false}, Case{".page.html.vantrel-", false},
          Case{".page.html.vantrel-K3X9Q0AB", false}, Case{".page.html.vantrel-draft", false},
          Case{".page.html.vantrel-new.bak", false}, Case{"page.html", false},
          Case{".page.html.vantrel-old", true}, Case{".page.html.vantrel-old-part", true},
          Case{".page.html.vantrel-old.bak", false}, Case{".page.html.vantrel-older", false}}) {
        EXPECT_EQ(rewriting::IsOwnFileName(c.name), c.own) << c.name;
    }
}

}  // namespace
