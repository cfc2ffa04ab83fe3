#include "BackupManifest.h"
#include "BatchCommands.h"
#include "CaughtConsole.h"
#include "Sha256.h"
#include "TempDir.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

// A user who is not the one running the tests, to own what another user could have planted.
constexpr uid_t kOtherUser = 65534;

// A backup folder is the running user's alone, as its files are; anything planted in it or
// on the way into it by somebody else makes the run refuse the folder before any page changes.
class BackupFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteBytes(m_dir / "a.html", "<title>Old</title> a");
        WriteBytes(m_dir / "List.txt", ">a.html\r\n>\r\n");
        WriteBytes(m_dir / "precious", "root's own");
    }

    int Run(const std::string& folder, CaughtConsole& console) {
        CurrentDirectory here(m_dir.Path());
        BatchOptions options;
        options.find = "Old";
        options.replace = "New";
        options.backupFolder = folder;
        FileIo io;
        return RunReplaceCommand(options, console.Get(), io);
    }
    int Restore(const std::string& folder, CaughtConsole& console) {
        CurrentDirectory here(m_dir.Path());
        BatchOptions options;
        options.restoreFolder = folder;
        FileIo io;
        return RunRestoreCommand(options, console.Get(), io);
    }
    // A backup of the running user's, made by a run, and the page put back as it was.
    void MakeBackup(const std::string& folder) {
        CaughtConsole run;
        ASSERT_EQ(Run(folder, run), kRunEnded) << run.Err();
        WriteBytes(m_dir / "a.html", "<title>Old</title> a");
    }

    void TearDownFolders() {
        fs::remove_all(m_dir / "undo");
        fs::remove_all(m_dir / "shared");
        fs::remove_all(m_dir / "mine");
    }

    TempDir m_dir;
};

TEST_F(BackupFolderTest, RefusesWhatSomebodyElseCouldHaveMadeOrChanged) {
    const std::string oldHash = Sha256::Hex("<title>Old</title> a");
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> plant;
        const char* said;  // a part of the refusal
    };
    const Case cases[] = {
        {"a folder of another user's",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             ::chown((dir / "undo").c_str(), kOtherUser, kOtherUser);
         },
         "принадлежит другому пользователю"},
        {"a folder others may write",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             ::chmod((dir / "undo").c_str(), 0777);
         },
         "может писать не только владелец"},
        {"a folder on the way others may write",
         [](const TempDir& dir) {
             fs::create_directory(dir / "shared");
             ::chmod((dir / "shared").c_str(), 02775);
             ::chown((dir / "shared").c_str(), 0, kOtherUser);
         },
         "открыта для записи другим"},
        {"a link of another user's at the folder's name",
         [](const TempDir& dir) {
             fs::create_directory(dir / "mine");
             ::chmod((dir / "mine").c_str(), 0700);
             fs::create_directory_symlink(dir / "mine", dir / "undo");
             ::lchown((dir / "undo").c_str(), kOtherUser, kOtherUser);
         },
         "символическую ссылку"},
        {"a link of one's own in a folder others may write",
         [](const TempDir& dir) {
             fs::create_directory(dir / "mine");
             ::chmod((dir / "mine").c_str(), 0700);
             fs::create_directory(dir / "shared");
             ::chmod((dir / "shared").c_str(), 0777);
             fs::create_directory_symlink(dir / "mine", dir / "shared/undo");
         },
         "открыта для записи другим"},
        {"a link at the manifest",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             fs::create_symlink(dir / "precious", dir / "undo/manifest");
         },
         "посторонний"},
        {"a link at the content folder",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             WriteBytes(dir / "undo/manifest", std::string(kBackupManifestHeader));
             ::chmod((dir / "undo/manifest").c_str(), 0600);
             fs::create_directory_symlink(dir.Path(), dir / "undo/content");
         },
         "посторонний"},
        {"an empty manifest",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             WriteBytes(dir / "undo/manifest", "");
             ::chmod((dir / "undo/manifest").c_str(), 0600);
         },
         "не опись"},
        {"a manifest of another user's",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             WriteBytes(dir / "undo/manifest", std::string(kBackupManifestHeader));
             ::chown((dir / "undo/manifest").c_str(), kOtherUser, kOtherUser);
         },
         "не ваша резервная копия"},
        {"a manifest others may write",
         [](const TempDir& dir) {
             fs::create_directory(dir / "undo");
             WriteBytes(dir / "undo/manifest", std::string(kBackupManifestHeader));
             ::chmod((dir / "undo/manifest").c_str(), 0666);
         },
         "не ваша резервная копия"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDownFolders();
        c.plant(m_dir);
        const std::string folder = fs::exists(m_dir / "shared") ? "shared/undo" : "undo";
        CaughtConsole run;
        EXPECT_EQ(Run(folder, run), kBadUsage);
        EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>Old</title> a");
        EXPECT_EQ(ReadBytes(m_dir / "precious"), "root's own");
        EXPECT_FALSE(fs::is_directory(fs::symlink_status(m_dir / "undo/content")))
            << "nothing made in it";
        if (!fs::is_symlink(m_dir / "shared/undo")) {
            EXPECT_FALSE(fs::exists(m_dir / "shared/undo")) << "nothing made on a way others write";
        }
        EXPECT_FALSE(fs::exists(m_dir / "mine/content")) << "nothing made where a link led";
        // A restore refuses the same folder.
        CaughtConsole restore;
        EXPECT_EQ(Restore(folder, restore), kRunStopped);
        EXPECT_EQ(ReadBytes(m_dir / "precious"), "root's own");
    }
}

// Made under a creation mask and a default ACL that open new files to the group and to another
// user, the folder is 0700 and its files 0600, with no ACL at all, and the restore takes them.
TEST_F(BackupFolderTest, IsPrivateWhateverTheMaskOrDefaultAcl) {
    const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> inherited(
        acl_from_text("user::rwx,user:nobody:rwx,group::rwx,mask::rwx,other::rwx"), &acl_free);
    const bool withAcl =
        inherited && acl_set_file(m_dir.Path().c_str(), ACL_TYPE_DEFAULT, inherited.get()) == 0;
    const mode_t mask = ::umask(0);
    CaughtConsole run;
    const int status = Run("undo", run);
    ::umask(mask);
    ASSERT_EQ(status, kRunEnded) << run.Err();
    const std::string content = "undo/content/" + Sha256::Hex("<title>Old</title> a");
    for (const auto& [path, mode] : {std::pair{std::string("undo"), 0700u},
                                     {std::string("undo/content"), 0700u},
                                     {std::string("undo/manifest"), 0600u},
                                     {content, 0600u}}) {
        struct stat status {};
        ASSERT_EQ(::lstat((m_dir / path).c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        if (withAcl) {
            const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> acl(
                acl_get_file((m_dir / path).c_str(), ACL_TYPE_ACCESS), &acl_free);
            EXPECT_TRUE(acl && acl_equiv_mode(acl.get(), nullptr) == 0) << path;
        }
    }
    CaughtConsole restore;
    EXPECT_EQ(Restore("undo", restore), kRunEnded) << restore.Err();
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>Old</title> a");
}

// A content file from an earlier run of the same backup is taken only when it holds the content
// its name says and is the user's own: one that does not is replaced by a new file, never
// written through, and the restore then puts the page back; a link at its name makes the folder
// no backup of ours.
TEST_F(BackupFolderTest, AnEarlierContentFileIsTakenOnlyWhenItIsWhole) {
    MakeBackup("undo");
    const std::string content = m_dir / ("undo/content/" + Sha256::Hex("<title>Old</title> a"));
    struct Case {
        const char* what;
        std::function<void()> plant;
        int status;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(m_dir / "precious", content); }, kBadUsage},
        {"another content",
         [&] {
             WriteBytes(content, "<title>Old</title> b");  // the same size
             ::chmod(content.c_str(), 0600);
         },
         kRunEnded},
        {"a file of another user's",
         [&] {
             WriteBytes(content, "<title>Old</title> a");
             ::chown(content.c_str(), kOtherUser, kOtherUser);
         },
         kRunEnded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(content);
        c.plant();
        const mode_t mask = ::umask(0);
        CaughtConsole run;
        const int status = Run("undo", run);
        ::umask(mask);
        ASSERT_EQ(status, c.status) << run.Err();
        EXPECT_EQ(ReadBytes(m_dir / "precious"), "root's own");
        if (c.status != kRunEnded) {
            continue;
        }
        struct stat saved {};
        ASSERT_EQ(::lstat(content.c_str(), &saved), 0);
        EXPECT_TRUE(S_ISREG(saved.st_mode));
        EXPECT_EQ(saved.st_mode & 07777, 0600u);
        EXPECT_EQ(saved.st_uid, ::geteuid());
        EXPECT_EQ(ReadBytes(content), "<title>Old</title> a");
        CaughtConsole restore;
        EXPECT_EQ(Restore("undo", restore), kRunEnded) << restore.Err();
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>Old</title> a");
    }
}

}  // namespace
