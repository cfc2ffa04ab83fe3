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

}  // namespace
