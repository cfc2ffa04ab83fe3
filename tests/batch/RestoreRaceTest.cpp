#include "BatchCommands.h"
#include "CaughtConsole.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Replaces Old by New in the pages of the current folder's list, backing them up into `folder`:
// the run a restore then undoes.
testing::AssertionResult BackedUp(const std::string& folder) {
    BatchOptions options;
    options.find = "Old";
    options.replace = "New";
    options.backupFolder = folder;
    FileIo io;
    CaughtConsole run;
    if (RunReplaceCommand(options, run.Get(), io) != kRunEnded) {
        return testing::AssertionFailure() << run.Err();
    }
    return testing::AssertionSuccess();
}

// The moment of a restore at which the page's name, or its folder, is swapped for a link to a
// file outside the site: as the page is opened, as its new version is flushed, as its entry is
// checked before the rename, as the rename is made.
enum class Moment { PageOpened, Flushed, EntryChecked, Renamed };

// File calls that swap the page at the chosen moment, as a member of the group could while
// the administrator restores a backup.
class SwappingIo : public FileIo {
  public:
    SwappingIo(Moment moment, std::function<void()> swap)
        : m_moment(moment), m_swap(std::move(swap)) {}

    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        SwapAt(Moment::PageOpened, name);
        return FileIo::OpenAt(folder, name, flags, mode);
    }
    int FstatAt(int folder, const char* name, struct stat* status, int flags) override {
        SwapAt(Moment::EntryChecked, name);
        return FileIo::FstatAt(folder, name, status, flags);
    }
    int Fsync(int fd) override {
        SwapAt(Moment::Flushed, "a.html");
        return FileIo::Fsync(fd);
    }
    int Fdatasync(int fd) override {
        SwapAt(Moment::Flushed, "a.html");
        return FileIo::Fdatasync(fd);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        SwapAt(Moment::Renamed, to);
        return FileIo::RenameAt(fromFolder, from, toFolder, to);
    }

  private:
    void SwapAt(Moment moment, const char* name) {
        if (moment == m_moment && std::strcmp(name, "a.html") == 0 && !m_swapped) {
            m_swapped = true;
            m_swap();
        }
    }

    Moment m_moment;
    std::function<void()> m_swap;
    bool m_swapped = false;
};

// A genuine backup of the administrator's own, its page since made private; whatever is
// swapped in while it is restored, the file outside the site keeps its content and its mode. A
// page of two names, put back in place, is put back through the page and folder opened, even
// when they are swapped after the check made right before.
TEST(RestoreRace, NothingOutsideTheSiteIsWrittenOrChmodded) {
    struct Case {
        const char* what;
        Moment moment;
        bool swapFolder;        // the page's folder rather than the page
        bool twoNames = false;  // the page has a second name, so that it is put back in place
    };
    for (const Case& c :
         {Case{"page at its opening", Moment::PageOpened, false},
          Case{"page at the flush", Moment::Flushed, false},
          Case{"page at the check", Moment::EntryChecked, false},
          Case{"page at the rename", Moment::Renamed, false},
          Case{"folder at the page's opening", Moment::PageOpened, true},
          Case{"folder at the flush", Moment::Flushed, true},
          Case{"folder at the rename", Moment::Renamed, true},
          Case{"page of two names at the check", Moment::EntryChecked, false, true},
          Case{"folder of a page of two names at the check", Moment::EntryChecked, true, true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string site = dir / "site";
        const std::string secret = dir / "secret";
        fs::create_directories(site);
        fs::create_directories(secret);
        WriteBytes(secret + "/a.html", "root:secret");
        ::chmod((secret + "/a.html").c_str(), 0600);
        WriteBytes(site + "/a.html", "<title>Old</title>");
        ::chmod((site + "/a.html").c_str(), 0644);
        if (c.twoNames) {
            fs::create_hard_link(site + "/a.html", site + "/b.html");
        }
        WriteBytes(site + "/List.txt", ">a.html\n>\n");
        {
            CurrentDirectory here(site);
            ASSERT_TRUE(BackedUp(dir / "undo"));
        }
        ::chmod((site + "/a.html").c_str(), 0600);

        SwappingIo io(c.moment, [&] {
            if (c.swapFolder) {
                fs::rename(site, site + ".moved");
                fs::create_directory_symlink(secret, site);
            } else {
                fs::rename(site + "/a.html", site + "/a.html.moved");
                fs::create_symlink(secret + "/a.html", site + "/a.html");
            }
        });
        BatchOptions options;
        options.restoreFolder = dir / "undo";
        CaughtConsole restore;
        RunRestoreCommand(options, restore.Get(), io);
        EXPECT_EQ(ReadBytes(secret + "/a.html"), "root:secret") << restore.Err();
        struct stat outside {};
        ASSERT_EQ(::stat((secret + "/a.html").c_str(), &outside), 0);
        EXPECT_EQ(outside.st_mode & 07777, 0600u);
    }
}

// Where the new file cannot take the page's owner, as for a member of the group restoring a
// page another member owns, the page is put back in place, and its recorded mode set on it.
TEST(RestoreRace, APageWhoseOwnerCannotBeGivenIsPutBackInPlace) {
    TempDir dir;
    WriteBytes(dir / "a.html", "<title>Old</title>");
    ::chmod((dir / "a.html").c_str(), 0644);
    WriteBytes(dir / "List.txt", ">a.html\n>\n");
    CurrentDirectory here(dir.Path());
    ASSERT_TRUE(BackedUp("undo"));
    ::chmod((dir / "a.html").c_str(), 0600);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "a.html").c_str(), &before), 0);
    class NoOwnerChange : public FileIo {
        int Fchown(int, uid_t, gid_t) override {
            errno = EPERM;
            return -1;
        }
    } io;
    BatchOptions options;
    options.restoreFolder = "undo";
    CaughtConsole restore;
    EXPECT_EQ(RunRestoreCommand(options, restore.Get(), io), kRunEnded) << restore.Err();
    struct stat after {};
    ASSERT_EQ(::stat((dir / "a.html").c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "<title>Old</title>");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

// A page of several names is put back only where everybody who may write its folder could write
// it: the group's own page of two names is put back in place, but a page a member replaced since
// the run by a second name of root's private file, holding what the run wrote, is left as it is
// with its line, and so is that file.
TEST(RestoreRace, APageOfSeveralNamesIsPutBackOnlyWhereItsFolderWritersCouldWriteIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owners of a shared site need root to be set";
    }
    constexpr gid_t kTeam = 4321;  // the site's group, whose members may write its folder
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "a second name of root's file" : "the group's page of two names");
        TempDir dir;
        CurrentDirectory here(dir.Path());
        fs::create_directories("site");
        fs::create_directories("outside");
        WriteBytes("site/a.html", "<title>Old</title>");
        ASSERT_EQ(::chown("site/a.html", 0, kTeam), 0);
        ASSERT_EQ(::chmod("site/a.html", 0664), 0);
        if (!replaced) {
            fs::create_hard_link("site/a.html", "site/b.html");
        }
        ASSERT_EQ(::chown("site", 0, kTeam), 0);
        ASSERT_EQ(::chmod("site", 02775), 0);
        WriteBytes("List.txt", ">site/a.html\n>\n");
        ASSERT_TRUE(BackedUp("undo"));
        const std::string file = replaced ? "outside/secret.html" : "site/a.html";
        if (replaced) {
            WriteBytes(file, "<title>New</title>");
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
            fs::remove("site/a.html");
            fs::create_hard_link(file, "site/a.html");
        }

        FileIo io;
        BatchOptions options;
        options.restoreFolder = "undo";
        CaughtConsole restore;
        EXPECT_EQ(RunRestoreCommand(options, restore.Get(), io), replaced ? kRunStopped : kRunEnded)
            << restore.Err();
        EXPECT_EQ(ReadBytes(file), replaced ? "<title>New</title>" : "<title>Old</title>");
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, replaced ? 0600u : 0664u);
        EXPECT_EQ(status.st_nlink, 2u);
        if (replaced) {
            EXPECT_EQ(restore.Err(), "* Файл site/a.html (" + (dir / "site/a.html") +
                                         ") оставлен как есть: у файла несколько имён, а в папку "
                                         "с ним может писать тот, кто сам не может писать в этот "
                                         "файл; не восстановлен.\n");
        } else {
            EXPECT_EQ(restore.Out(), "Файл site/a.html восстановлен.\n") << restore.Err();
        }
    }
}

}  // namespace
