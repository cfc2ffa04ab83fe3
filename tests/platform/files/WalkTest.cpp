#include "FaultyIo.h"
#include "FileIdentity.h"
#include "OwnInput.h"
#include "TempDir.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Users who are not the one running: the owner of a group's folder, and another member.
constexpr uid_t kFolderOwner = 4322;
constexpr uid_t kMember = 4321;

// A site beside folders of every kind: one only its owner writes, one everybody writes, a
// group's folder of another user's that everybody writes, and a member's own folder, each holding
// links of one owner or another to the page.
class WalkTest : public testing::Test {
  protected:
    WalkTest() : m_here(m_dir.Path()) {
        fs::create_directories("target");
        WriteBytes("target/page.html", "page");
        ::mkfifo("target/fifo", 0600);
        fs::create_directory("private");
        fs::create_symlink("../target/page.html", "private/own");
        fs::create_symlink("loop2", "private/loop1");
        fs::create_symlink("loop1", "private/loop2");
        fs::create_directory("shared");
        ::chmod("shared", 0777);
        fs::create_symlink("../group/members", "shared/chain");
        fs::create_directory("group");
        ::chmod("group", 0777);
        fs::create_symlink("../target/page.html", "group/owners");
        fs::create_symlink("../target/page.html", "group/members");
        fs::create_directory("team");
        fs::create_symlink("../target/page.html", "team/runners");
        if (m_root) {
            ::chown("team", kMember, kMember);
            ::chown("group", kFolderOwner, kFolderOwner);
            ::lchown("group/owners", kFolderOwner, kFolderOwner);
            ::lchown("group/members", kMember, kMember);
        }
    }

    const bool m_root = ::geteuid() == 0;
    TempDir m_dir;
    CurrentDirectory m_here;
};

// Each link policy follows what it may and refuses the rest, and a page found through a link
// is the file in the folder that really holds it, named by its real path.
TEST_F(WalkTest, FollowsLinksAsItsPolicySays) {
    struct Case {
        const char* path;
        Links links;
        int error;  // 0: found, the page itself
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"target/page.html", Links::Never, 0},
        {"private/own", Links::Never, ELOOP},
        {"private/own", Links::WhereSafe, 0},
        {"private/own", Links::ThroughPrivateFolders, 0},
        // Only the running user's links (or the administrator's), in their folders, are followed.
        {"group/owners", Links::WhereSafe, ELOOP, true},
        {"group/members", Links::WhereSafe, ELOOP, true},
        {"team/runners", Links::WhereSafe, ELOOP, true},
        // A link met inside another's target is judged as well as the first.
        {"shared/chain", Links::WhereSafe, ELOOP, true},
        {"private/loop1", Links::WhereSafe, ELOOP},
        {"target", Links::WhereSafe, EISDIR},
        {"target/fifo", Links::WhereSafe, EINVAL},
        {"target/page.html/more", Links::WhereSafe, ENOTDIR},
        {"target/none.html", Links::WhereSafe, ENOENT},
    };
    const std::string page = fs::canonical("target/page.html");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " by policy " +
                     std::to_string(static_cast<int>(c.links)));
        if (c.needsRoot && !m_root) {
            continue;  // links of other users need root to be made
        }
        FileIo io;
        auto walked = Walk(io, c.path, {c.links, WalkEnd::RegularFile});
        if (c.error != 0) {
            ASSERT_TRUE(std::holds_alternative<WalkFailure>(walked));
            EXPECT_EQ(std::get<WalkFailure>(walked).kind, WalkFailure::Kind::Call);
            EXPECT_EQ(std::get<WalkFailure>(walked).cause, c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CheckedFile>(walked))
            << std::get<WalkFailure>(walked).cause;
        const CheckedFile& found = std::get<CheckedFile>(walked);
        EXPECT_EQ(found.name, "page.html");
        EXPECT_EQ(found.path, fs::path(c.path).filename() == "page.html" ? c.path : page);
        struct stat entry {};
        ASSERT_EQ(::fstatat(found.folder.Get(), found.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW),
                  0);
        EXPECT_TRUE(SameFile(entry, found.status)) << "the folder holds the very file opened";
        EXPECT_EQ(::fsync(found.folder.Get()), 0) << "the folder is open to be flushed";
    }
}

// Through private folders, a folder others may change or a link of another user's on the way is
// refused, naming where; a missing folder is made, with every folder on the way to it, each the
// user's alone whatever the creation mask.
TEST_F(WalkTest, AWalkThroughPrivateFoldersMakesOnlyWhatIsTheUsersAlone) {
    FileIo io;
    const WalkPolicy make{Links::ThroughPrivateFolders, WalkEnd::Folder, O_RDONLY, true};
    const mode_t mask = ::umask(0);
    auto made = Walk(io, "private/made/deeper/undo", make);
    ::umask(mask);
    ASSERT_TRUE(std::holds_alternative<CheckedFile>(made)) << std::get<WalkFailure>(made).cause;
    for (const char* folder : {"private/made", "private/made/deeper", "private/made/deeper/undo"}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }

    auto refused = Walk(io, "shared/undo", make);
    ASSERT_TRUE(std::holds_alternative<WalkFailure>(refused));
    EXPECT_EQ(std::get<WalkFailure>(refused).kind, WalkFailure::Kind::OpenToOthers);
    EXPECT_EQ(std::get<WalkFailure>(refused).at, fs::canonical("shared").string());
    EXPECT_FALSE(fs::exists("shared/undo")) << "nothing made where others may write";

    auto notPrivate = Walk(io, "shared", make);
    ASSERT_TRUE(std::holds_alternative<WalkFailure>(notPrivate));
    EXPECT_EQ(std::get<WalkFailure>(notPrivate).kind, WalkFailure::Kind::NotPrivate);
    if (m_root) {
        fs::create_directory_symlink("../private", "target/others");
        ::lchown("target/others", kMember, kMember);
        auto throughLink = Walk(io, "target/others/undo", make);
        ASSERT_TRUE(std::holds_alternative<WalkFailure>(throughLink));
        EXPECT_EQ(std::get<WalkFailure>(throughLink).kind, WalkFailure::Kind::OthersLink);
        EXPECT_EQ(std::get<WalkFailure>(throughLink).at,
                  fs::canonical("target").string() + "/others");
        EXPECT_FALSE(fs::exists("private/undo"));
    }
}

// A link whose target cannot be read stops the walk with the cause.
TEST_F(WalkTest, ALinkThatCannotBeReadStopsTheWalk) {
    FaultyIo io(FaultyIo::Call::ReadLink, EIO);
    auto walked = Walk(io, "private/own", {Links::WhereSafe, WalkEnd::RegularFile});
    ASSERT_TRUE(std::holds_alternative<WalkFailure>(walked));
    EXPECT_EQ(std::get<WalkFailure>(walked).cause, EIO);
}

// An input is opened only as the user's own: nobody else may write it, by its mode or its ACL,
// or replace it, through a folder on the way or a link of theirs; a pipe only when it is the
// user's and it was asked for. What refuses it is told: the folder or link, or who may write.
TEST_F(WalkTest, AnInputIsOpenedOnlyAsTheUsersOwn) {
    WriteBytes("private/own.txt", "list");
    WriteBytes("private/group.txt", "list");
    ::chmod("private/group.txt", 0664);
    WriteBytes("private/everybody.txt", "list");
    ::chmod("private/everybody.txt", 0646);
    WriteBytes("private/acl.txt", "list");
    const bool acl = std::system("setfacl -m u:4321:rw private/acl.txt 2>/dev/null") == 0;
    WriteBytes("private/members.txt", "list");
    WriteBytes("shared/list.txt", "list");
    fs::create_directory("sticky");
    ::chmod("sticky", 01777);
    WriteBytes("sticky/list.txt", "list");
    WriteBytes("team/list.txt", "list");
    fs::create_symlink("own.txt", "private/link");
    fs::create_symlink("own.txt", "private/members-link");
    fs::create_symlink("/dev/null", "private/device");
    ::mkfifo("private/pipe", 0600);
    ::mkfifo("private/group-pipe", 0600);
    ::chmod("private/group-pipe", 0620);
    ::mkfifo("private/members-pipe", 0600);
    if (m_root) {
        ::chown("private/members.txt", kMember, kMember);
        ::lchown("private/members-link", kMember, kMember);
        ::chown("private/members-pipe", kMember, kMember);
    }
    // A writer of each pipe, so that opening one to read waits for nobody, even one that should
    // have been refused.
    FileIo writing;
    std::vector<UniqueFd> writers;
    for (const char* pipe : {"private/pipe", "private/group-pipe", "private/members-pipe"}) {
        writers.emplace_back(writing, ::open(pipe, O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(writers.back()) << pipe;
    }

    enum class Found { File, Pipe, Others, OpenFolder, OthersLink, Error };
    struct Case {
        const char* path;
        bool pipe;
        Found found;
        int error = 0;  // for Error
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"private/own.txt", false, Found::File},
        {"private/link", false, Found::File},
        {"private/group.txt", false, Found::Others},
        {"private/everybody.txt", false, Found::Others},
        {"private/acl.txt", false, acl ? Found::Others : Found::File},
        {"private/members.txt", false, Found::Others, 0, true},
        {"shared/list.txt", false, Found::OpenFolder},
        {"sticky/list.txt", false, Found::File},
        {"team/list.txt", false, Found::OpenFolder, 0, true},
        {"private/members-link", false, Found::OthersLink, 0, true},
        {"private/pipe", true, Found::Pipe},
        {"private/pipe", false, Found::Error, EINVAL},
        {"private/group-pipe", true, Found::Others},
        {"private/members-pipe", true, Found::Others, 0, true},
        {"private/device", true, Found::Error, EINVAL},
        {"private/device", false, Found::Error, EINVAL},
        {"private", false, Found::Error, EISDIR},
        {"private/none.txt", false, Found::Error, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.pipe ? ", a pipe taken" : ""));
        if (c.needsRoot && !m_root) {
            continue;  // files of other users need root to be made
        }
        FileIo io;
        auto opened = OpenOwnInput(io, c.path, c.pipe);
        switch (c.found) {
            case Found::File:
            case Found::Pipe: {
                ASSERT_TRUE(std::holds_alternative<CheckedFile>(opened));
                const CheckedFile& file = std::get<CheckedFile>(opened);
                EXPECT_EQ(c.found == Found::Pipe, S_ISFIFO(file.status.st_mode));
                if (c.found == Found::Pipe) {
                    EXPECT_EQ(::fcntl(file.file.Get(), F_GETFL) & O_NONBLOCK, 0)
                        << "a read of the pipe waits for what comes";
                }
                break;
            }
            case Found::Others: {
                ASSERT_TRUE(std::holds_alternative<WrittenByOthers>(opened));
                const WrittenByOthers& others = std::get<WrittenByOthers>(opened);
                EXPECT_EQ(others.path, c.path);
                EXPECT_TRUE(others.status.st_uid == kMember || OthersMayWrite(others.access));
                break;
            }
            case Found::OpenFolder:
            case Found::OthersLink: {
                ASSERT_TRUE(std::holds_alternative<WalkFailure>(opened));
                const WalkFailure& failure = std::get<WalkFailure>(opened);
                EXPECT_EQ(failure.kind, c.found == Found::OpenFolder
                                            ? WalkFailure::Kind::OpenToOthers
                                            : WalkFailure::Kind::OthersLink);
                EXPECT_EQ(failure.at, fs::canonical(fs::path(c.path).parent_path()).string() +
                                          (c.found == Found::OthersLink ? "/members-link" : ""));
                break;
            }
            case Found::Error:
                ASSERT_TRUE(std::holds_alternative<WalkFailure>(opened));
                EXPECT_EQ(std::get<WalkFailure>(opened).kind, WalkFailure::Kind::Call);
                EXPECT_EQ(std::get<WalkFailure>(opened).cause, c.error);
                break;
        }
    }
}

// Who may write the input is told as its ACL says, named users and groups apart.
TEST_F(WalkTest, AnInputOthersMayWriteByItsAclNamesThem) {
    WriteBytes("private/acl.txt", "list");
    if (std::system("setfacl -m u:4321:rw,g:4322:rw,m:rw private/acl.txt 2>/dev/null") != 0) {
        GTEST_SKIP() << "no ACLs here";
    }
    FileIo io;
    auto opened = OpenOwnInput(io, "private/acl.txt", false);
    ASSERT_TRUE(std::holds_alternative<WrittenByOthers>(opened));
    const WriteAccess& access = std::get<WrittenByOthers>(opened).access;
    ASSERT_EQ(access.users.size(), 1u);
    EXPECT_EQ(access.users[0].id, 4321u);
    EXPECT_TRUE(access.users[0].writes);
    ASSERT_EQ(access.groups.size(), 1u);
    EXPECT_EQ(access.groups[0].id, 4322u);
    EXPECT_FALSE(access.groupWrites);
    EXPECT_FALSE(access.othersWrite);
}

}  // namespace
