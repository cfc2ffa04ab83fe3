#include "AclHandle.h"
#include "FileIo.h"
#include "TempDir.h"
#include "UniqueFd.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// A user the system knows who is not the one running, and a group it belongs to.
struct OtherUser {
    uid_t uid = 0;
    gid_t group = 0;
};

std::optional<OtherUser> Nobody() {
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr || user->pw_uid == ::geteuid()) {
        return std::nullopt;
    }
    return OtherUser{user->pw_uid, user->pw_gid};
}

// Who may write a file, as the kernel decides it for another user: the ACL's entry naming the
// user first, then the user's groups, each entry as far as the mask lets it; the bits alone say
// the rest.
TEST(WhoMayWrite, AnotherUserMayWriteAsTheAclSays) {
    const auto nobody = Nobody();
    if (!nobody) {
        GTEST_SKIP() << "no user nobody besides the one running";
    }
    const std::string group = std::to_string(nobody->group);
    const std::string user = std::to_string(nobody->uid);
    struct Case {
        const char* what;
        mode_t mode;
        std::string acl;  // none: the bits alone
        bool mayWrite;
        bool othersMay;
    };
    const Case cases[] = {
        {"bits: the group writes", 0664, "", true, true},
        {"bits: nobody else writes", 0644, "", false, false},
        {"bits: the user's group may not, though everybody may", 0606, "", false, true},
        {"the user's entry lets write", 0644, "u::rw,u:" + user + ":rw,g::r,m::rw,o::r", true,
         true},
        {"the user's entry forbids, the group would let", 0664,
         "u::rw,u:" + user + ":r,g:" + group + ":rw,g::r,m::rw,o::rw", false, true},
        {"the group's entry forbids, everybody's bits would let", 0666,
         "u::rw,g:" + group + ":r,g::r,m::rw,o::rw", false, true},
        {"the mask takes write from the user's entry", 0644,
         "u::rw,u:" + user + ":rw,g::r,m::r,o::r", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const std::string path = dir / "page.html";
        WriteBytes(path, "page");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // The file's group is the user's, so that the bits' group is the user's group.
        if (::chown(path.c_str(), ::geteuid(), nobody->group) != 0) {
            GTEST_SKIP() << "the file cannot be given the user's group";
        }
        if (!c.acl.empty()) {
            const Acl acl(acl_from_text(c.acl.c_str()));
            ASSERT_TRUE(acl) << c.acl;
            if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get()) != 0) {
                GTEST_SKIP() << "no ACLs here";
            }
        }
        FileIo io;
        const UniqueFd fd(io, io.Open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        ASSERT_EQ(io.Fstat(fd.Get(), &status), 0);
        const auto access = WriteAccessOf(io, fd.Get(), status);
        ASSERT_TRUE(access);
        EXPECT_EQ(MayWrite(nobody->uid, *access), c.mayWrite);
        EXPECT_EQ(OthersMayWrite(*access), c.othersMay);
        EXPECT_TRUE(MayWrite(::geteuid(), *access)) << "the running user asks";
    }
}

// Who may write a folder holding a file of several names, against who may write the file: every
// user and group who may write the folder, but the running user and the administrator, must be
// able to write the file themselves, a group as a whole.
TEST(WhoMayWrite, EveryWriterOfTheFolderMustBeAbleToWriteTheFile) {
    const auto nobody = Nobody();
    if (!nobody) {
        GTEST_SKIP() << "no user nobody besides the one running";
    }
    constexpr uid_t kStranger = 4321;  // a user the system does not know
    constexpr gid_t kTeam = 4321;
    const gid_t theirs = nobody->group;
    using Entry = WriteAccess::Entry;
    const auto access = [](uid_t owner, gid_t group, bool groupWrites, bool othersWrite,
                           std::vector<Entry> users = {}, std::vector<Entry> groups = {}) {
        return WriteAccess{owner, group, groupWrites, othersWrite, users, groups};
    };
    struct Case {
        const char* what;
        WriteAccess folder;
        WriteAccess file;
        bool mayWrite;
    };
    const Case cases[] = {
        {"nobody else writes the folder", access(0, 0, false, false), access(0, 0, false, false),
         true},
        {"the group writes the folder, not the root-only file", access(0, kTeam, true, false),
         access(0, 0, false, false), false},
        {"the group writes both", access(0, kTeam, true, false), access(0, kTeam, true, false),
         true},
        {"another group writes the file", access(0, kTeam, true, false),
         access(0, theirs, true, false), false},
        {"everybody writes the file", access(0, kTeam, true, false), access(0, 0, false, true),
         true},
        {"the file's ACL lets the group write", access(0, kTeam, true, false),
         access(0, 0, false, false, {}, {{kTeam, true}}), true},
        {"the file's ACL names the group, the mask takes write", access(0, kTeam, true, false),
         access(0, 0, false, false, {}, {{kTeam, false}}), false},
        {"a stranger's own folder", access(kStranger, kStranger, false, false),
         access(0, kTeam, true, false), false},
        {"a stranger's own folder, the stranger's file", access(kStranger, kStranger, false, false),
         access(kStranger, kTeam, false, false), true},
        {"the running user's own folder", access(::geteuid(), 0, false, false),
         access(kStranger, kStranger, false, false), true},
        {"everybody writes the folder, not the file", access(0, 0, false, true),
         access(0, kTeam, true, false), false},
        {"everybody writes both", access(0, 0, false, true), access(0, 0, false, true), true},
        {"the folder's ACL lets a user write, not the file",
         access(0, 0, false, false, {{nobody->uid, true}}), access(0, 0, false, false), false},
        {"the folder's ACL lets a user write, the file's group lets the user",
         access(0, 0, false, false, {{nobody->uid, true}}), access(0, theirs, true, false), true},
        {"the folder's ACL names a user who may not write it",
         access(0, 0, false, false, {{nobody->uid, false}}), access(0, 0, false, false), true},
        {"the folder's ACL lets a group write, the file too",
         access(0, 0, false, false, {}, {{theirs, true}}), access(0, theirs, true, false), true},
        {"the folder's ACL lets a group write, not the file",
         access(0, 0, false, false, {}, {{theirs, true}}), access(0, theirs, false, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FolderWritersMayWrite(c.folder, c.file), c.mayWrite);
    }
}

}  // namespace
