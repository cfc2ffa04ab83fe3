/*
 * Runs a text replacement on real files in a temporary folder and checks what is on disk
 * afterwards: content, times, mode, owner, links and leftover names. The fixture's Run builds a
 * pass from the two current texts for one file; tests that need a special FileIo, an observer or
 * one pass over two files build their own. Derived FileIo classes count renames or make an open
 * fail, and FaultyIo makes a flush fail. Observers record what the pass reports, which is compared
 * with its outcome or its exception.
 */
#include "CFileException.h"
#include "FaultyIo.h"
#include "FileByFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the time with its nanoseconds, since whole seconds would hide a rewrite that follows
// within the same second.
struct timespec ModificationTime(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtim;
}

// timespec has no equality operator, so both fields are compared; times in the same second with
// different nanoseconds count as different.
bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class ReplacementPassTest : public testing::Test {
  protected:
    // The pass is built on each call from the texts as they are then, so a test may set m_find and
    // m_replace first, and no pass state carries over between calls.
    PassOutcome Run(const std::string& name, ReplaceMode mode = ReplaceMode::AllFound) {
        FileByFilePass pass(m_find, m_replace, m_io);
        return pass.ReplaceInFile(m_dir / name, mode);
    }

    TempDir m_dir;
    FileIo m_io;
    // Both default texts are 18 bytes long, so a rewrite with them keeps the file's size and every
    // later offset.
    std::string m_find = "<title>Old</title>";
    std::string m_replace = "<title>New</title>";
};

TEST_F(ReplacementPassTest, RewritesTheFileWithTheNewContent) {
    WriteBytes(m_dir / "a.html", "<html><title>Old</title>\r\n<title>Old</title>");
    EXPECT_EQ(Run("a.html"), PassOutcome::FileProcessed);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<html><title>New</title>\r\n<title>New</title>");
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"a.html"}) << "no temporary file left";
}

TEST_F(ReplacementPassTest, LeavesAFileThatNeedsNoWriteUntouched) {
    const std::string unchanged = "<title>Other</title>";
    // Neither file holds the text to find; what sets this one apart is that it already holds the
    // replacement, hence the different outcome below.
    const std::string done = "<title>New</title>";
    WriteBytes(m_dir / "unchanged.html", unchanged);
    WriteBytes(m_dir / "done.html", done);
    // Both times are taken before the 20 ms pause, so that even a rewrite with identical bytes
    // would show as a later time.
    const auto before = ModificationTime(m_dir / "unchanged.html");
    const auto beforeDone = ModificationTime(m_dir / "done.html");
    ::usleep(20000);
    EXPECT_EQ(Run("unchanged.html"), PassOutcome::TextNotFound);
    EXPECT_EQ(Run("done.html"), PassOutcome::NoReplacementNeeded);
    EXPECT_EQ(ReadBytes(m_dir / "unchanged.html"), unchanged);
    EXPECT_TRUE(SameTime(ModificationTime(m_dir / "unchanged.html"), before));
    EXPECT_TRUE(SameTime(ModificationTime(m_dir / "done.html"), beforeDone));
}

TEST_F(ReplacementPassTest, WritesAFileOnceWhateverTheNumberOfReplacements) {
    // However many replacements a file takes, its new content is put in place by one rename.
    class CountingIo : public FileIo {
      public:
        int renames = 0;
        int RenameAt(int folder, const char* from, const char* to) override {
            ++renames;
            // The real rename still has to happen, or the content check below would fail.
            return FileIo::RenameAt(folder, from, to);
        }
    } io;
    // Each match grows by a byte, so the four of them turn 7 bytes into 11 and move all that
    // follows.
    m_find = "a";
    m_replace = "bb";
    WriteBytes(m_dir / "a.txt", "a.a.a.a");
    FileByFilePass pass(m_find, m_replace, io);
    EXPECT_EQ(pass.ReplaceInFile(m_dir / "a.txt", ReplaceMode::AllFound),
              PassOutcome::FileProcessed);
    EXPECT_EQ(ReadBytes(m_dir / "a.txt"), "bb.bb.bb.bb");
    EXPECT_EQ(io.renames, 1);
}

// Every occurrence means every one: an occurrence that holds the replacement already stays as
// it is, and the pass replaces the ones after it.
TEST_F(ReplacementPassTest, ReplacesEveryOccurrencePastOneReplacedAlready) {
    m_find = "2021";
    m_replace = "2022";
    // Stopping at the 2022 in the middle, as if the file were done, would leave the last 2021 in
    // place.
    WriteBytes(m_dir / "a.txt", "<p>© 2021</p><p>обновлено 2022</p><p>© 2021</p>");
    EXPECT_EQ(Run("a.txt"), PassOutcome::FileProcessed);
    EXPECT_EQ(ReadBytes(m_dir / "a.txt"), "<p>© 2022</p><p>обновлено 2022</p><p>© 2022</p>");
}

TEST_F(ReplacementPassTest, ProcessesLargeFilesAndZeroBytesWhole) {
    // The text to find lies 300 KB in, past a zero byte: the whole file is read and written back.
    std::string content(300000, 'x');
    // A search that treated the content as a C string would end here, 299,000 bytes short of the
    // match.
    content[1000] = '\0';
    content += "<title>Old</title>";
    // Zero bytes after the match show that the tail is written back at its full length too.
    content += std::string(5000, '\0');
    WriteBytes(m_dir / "big.bin", content);
    EXPECT_EQ(Run("big.bin"), PassOutcome::FileProcessed);
    std::string expected = content;
    // The match starts at offset 300000, right after the filler; the zero byte replaced an x and
    // did not shift it.
    expected.replace(300000, m_find.size(), m_replace);
    EXPECT_EQ(ReadBytes(m_dir / "big.bin"), expected);
}

TEST_F(ReplacementPassTest, GivesFileNotOpenedForWhatCannotBeRewritten) {
    const std::string content = "<title>Old</title>";
    WriteBytes(m_dir / "readonly.html", content);
    ::chmod((m_dir / "readonly.html").c_str(), 0444);
    std::filesystem::create_directory(m_dir / "folder.html");
    // A plain blocking open for reading would wait here for a writer that never comes, so the test
    // also needs the pass not to hang on a pipe.
    ASSERT_EQ(::mkfifo((m_dir / "pipe.html").c_str(), 0644), 0);

    // Even the administrator, who may open any file for writing, leaves a read-only file alone.
    EXPECT_EQ(Run("readonly.html"), PassOutcome::FileNotOpened);
    EXPECT_EQ(ReadBytes(m_dir / "readonly.html"), content);
    EXPECT_EQ(Run("missing.html"), PassOutcome::FileNotOpened);
    EXPECT_EQ(Run("folder.html"), PassOutcome::FileNotOpened);
    EXPECT_EQ(Run("pipe.html"), PassOutcome::FileNotOpened);
    // 5000 bytes exceed the system's limits on a name and on a path, so the open itself fails.
    EXPECT_EQ(Run(std::string(5000, 'n')), PassOutcome::FileNotOpened) << "a bad path";
}

TEST_F(ReplacementPassTest, KeepsPermissionBits) {
    WriteBytes(m_dir / "a.html", m_find);
    ::chmod((m_dir / "a.html").c_str(), 0640);
    ASSERT_EQ(Run("a.html"), PassOutcome::FileProcessed);
    struct stat status {};
    ::stat((m_dir / "a.html").c_str(), &status);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ReplacementPassTest, KeepsOwnerAndGroupWhereItMaySetThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator may give a file to another owner";
    }
    WriteBytes(m_dir / "a.html", m_find);
    // The ids need no account on the system, and they differ from each other so that swapping
    // owner and group would be noticed.
    ASSERT_EQ(::chown((m_dir / "a.html").c_str(), 12345, 23456), 0);
    ASSERT_EQ(Run("a.html"), PassOutcome::FileProcessed);
    struct stat status {};
    ::stat((m_dir / "a.html").c_str(), &status);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_gid, 23456u);
}

TEST_F(ReplacementPassTest, FollowsASymlinkAndKeepsIt) {
    std::filesystem::create_directory(m_dir / "real");
    WriteBytes(m_dir / "real/a.html", m_find);
    std::filesystem::create_symlink("real/a.html", m_dir / "link.html");
    ASSERT_EQ(Run("link.html"), PassOutcome::FileProcessed);
    // A rename over the link's own name would put a regular file here and leave the target with
    // its old text.
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "link.html"));
    EXPECT_EQ(ReadBytes(m_dir / "real/a.html"), m_replace);
    // The folder of the target is checked, as a temporary file made beside the real file would be
    // left there.
    EXPECT_EQ(Names(m_dir / "real"), std::vector<std::string>{"a.html"});
}

TEST_F(ReplacementPassTest, KeepsAllNamesOfAHardLinkedFile) {
    WriteBytes(m_dir / "a.html", "x" + m_find + "y");
    ASSERT_EQ(::link((m_dir / "a.html").c_str(), (m_dir / "b.html").c_str()), 0);
    ASSERT_EQ(Run("a.html"), PassOutcome::FileProcessed);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "x" + m_replace + "y");
    EXPECT_EQ(ReadBytes(m_dir / "b.html"), "x" + m_replace + "y");
    struct stat status {};
    ::stat((m_dir / "a.html").c_str(), &status);
    // Renaming a new file over a.html alone would leave b.html with the old text and bring the
    // count down to 1.
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"a.html", "b.html"}));
}

TEST_F(ReplacementPassTest, NeverSearchesThePreviousFilesText) {
    m_find = "ab";
    m_replace = "ba";
    WriteBytes(m_dir / "one.txt", "xxab");
    WriteBytes(m_dir / "two.txt", "ab");
    // One pass serves both files, unlike Run. The second file is shorter, 2 bytes against 4, so
    // text left over from the first would lie right behind its own and could be searched or
    // written.
    FileByFilePass pass(m_find, m_replace, m_io);
    EXPECT_EQ(pass.ReplaceInFile(m_dir / "one.txt", ReplaceMode::AllFound),
              PassOutcome::FileProcessed);
    EXPECT_EQ(pass.ReplaceInFile(m_dir / "two.txt", ReplaceMode::AllFound),
              PassOutcome::FileProcessed);
    EXPECT_EQ(ReadBytes(m_dir / "two.txt"), "ba");
}

}  // namespace

namespace {

// A file rewritten whose folder then cannot be flushed: the error carries what the pass did,
// past an occurrence replaced already too, and the observer hears of the rewrite.
TEST(CommittedRewrite, AFolderFlushFailureCarriesTheOutcomeAndTellsTheObserver) {
    struct Case {
        const char* content;
        PassOutcome outcome;
        const char* rewritten;
    };
    // In the second case the middle abd stays and both abc around it change, so the outcome is
    // still FileProcessed.
    for (const Case& c : {Case{"abc.abc", PassOutcome::FileProcessed, "abd.abd"},
                          Case{"abc.abd.abc", PassOutcome::FileProcessed, "abd.abd.abd"}}) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, c.content);
        struct Rewrites : PassObserver {
            std::vector<CString> paths;
            void AfterRewrite(std::string_view rewritten) override {
                paths.emplace_back(rewritten);
            }
        } observer;
        // The content's own flush goes through Fdatasync, so failing Fsync hits the folder, after
        // the new content is in place.
        FaultyIo io(FaultyIo::Call::Fsync, EIO);
        FileByFilePass pass("abc", "abd", io);
        try {
            pass.ReplaceInFile(path, ReplaceMode::AllFound, &observer);
            FAIL() << "the failure was not reported";
        } catch (const CommittedFileException& committed) {
            EXPECT_EQ(committed.Outcome(), c.outcome);
            try {
                // RaiseError throws the error carried inside; one of another type would pass this
                // handler and fail the test.
                committed.RaiseError();
            } catch (const CFolderFlushException& error) {
                EXPECT_EQ(error.GetFileName(), path);
            }
        }
        EXPECT_EQ(ReadBytes(path), c.rewritten);
        // One entry is expected even where two occurrences were replaced: the observer hears of
        // files, not of replacements.
        EXPECT_EQ(observer.paths, std::vector<CString>{path});
    }
}

}  // namespace

namespace {

// A file that cannot be opened is logged as not found; the observer hears the real cause, so
// that a front end may tell it. A file nobody may write to is left alone on purpose and is no
// failure to tell of, whoever runs the pass.
TEST(FileNotOpened, TheObserverHearsTheCause) {
    TempDir dir;
    WriteBytes(dir / "readonly.html", "abc");
    ::chmod((dir / "readonly.html").c_str(), 0444);
    std::filesystem::create_directory(dir / "folder.html");
    // The link points to itself, so resolving it fails with ELOOP.
    std::filesystem::create_symlink("loop.html", dir / "loop.html");
    WriteBytes(dir / "broken.html", "abc");
    // Opening the file named fails as a broken disk, a process out of descriptors, or a user
    // who is not the administrator would make it.
    class OpenFails : public FileIo {
      public:
        std::string name;
        int error = 0;
        int Open(const char* path, int flags, mode_t mode) override {
            // Matching the end of the path works for a full path and for a bare name alike; an
            // error of 0 lets every open through.
            if (error != 0 && std::string_view(path).ends_with(name)) {
                errno = error;
                return -1;
            }
            return FileIo::Open(path, flags, mode);
        }
        // Overridden along with Open, so that the failure is met whichever of the two calls the
        // pass uses for the file.
        int OpenAt(int folder, const char* path, int flags, mode_t mode) override {
            if (error != 0 && std::string_view(path).ends_with(name)) {
                errno = error;
                return -1;
            }
            return FileIo::OpenAt(folder, path, flags, mode);
        }
    } io;
    struct Heard : PassObserver {
        std::vector<int> causes;
        void OnFileNotOpened(const CString&, int cause) override { causes.push_back(cause); }
    };
    struct Case {
        const char* name;
        int openError;
        // Empty means the observer must not be called at all, though the outcome is still
        // FileNotOpened.
        std::vector<int> causes;
    };
    // EACCES is reported for broken.html but not for readonly.html: with mode 0444 nobody has a
    // write bit, so that file counts as left alone on purpose even when the open fails.
    const Case cases[] = {
        {"missing.html", 0, {ENOENT}},     {"folder.html", 0, {EISDIR}},
        {"loop.html", 0, {ELOOP}},         {"broken.html", EIO, {EIO}},
        {"broken.html", EMFILE, {EMFILE}}, {"broken.html", EACCES, {EACCES}},
        {"readonly.html", 0, {}},          {"readonly.html", EACCES, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io.name = c.name;
        io.error = c.openError;
        Heard heard;
        FileByFilePass pass("abc", "abd", io);
        EXPECT_EQ(pass.ReplaceInFile(dir / c.name, ReplaceMode::AllFound, &heard),
                  PassOutcome::FileNotOpened);
        EXPECT_EQ(heard.causes, c.causes);
    }
    EXPECT_EQ(ReadBytes(dir / "readonly.html"), "abc");
}

}  // namespace
