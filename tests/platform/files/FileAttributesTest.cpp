#include "AclText.h"
#include "FaultyIo.h"
#include "FileRewriter.h"
#include "TempDir.h"
#include "WholeFileWriter.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using Call = FaultyIo::Call;

constexpr const char* kAcl = "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::---";
constexpr const char* kAttribute = "user.origin";

std::optional<std::string> Attribute(const std::string& path) {
    char value[64];
    const ssize_t size = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
    return size < 0 ? std::nullopt : std::optional(std::string(value, std::size_t(size)));
}

// A page with a named user in its ACL, whose mask is wider than its group's entry, and an
// extended attribute of its own.
std::string MakePage(const TempDir& dir) {
    const std::string path = dir / "page.html";
    WriteBytes(path, "<title>Old</title>");
    ::chmod(path.c_str(), 0640);
    const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> acl(
        acl_from_text(kAcl), &acl_free);
    if (!acl || acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get()) != 0 ||
        ::setxattr(path.c_str(), kAttribute, "site", 4, 0) != 0) {
        return {};
    }
    return path;
}

struct Case {
    const char* name;
    Call call;       // the call made to fail
    bool sameInode;  // whether the file is rewritten in place
    int nth = 1;     // which use of it fails: none, beyond the calls a rewrite makes
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class AttributesKept : public testing::TestWithParam<Case> {};

// However the file is rewritten, by a new version renamed over it or, where that version
// cannot take everything, in place, it keeps its mode, ACL (with the group no wider than it
// was) and attributes, and nothing is left beside it.
TEST_P(AttributesKept, ByRenameOrElseInPlace) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = MakePage(dir);
    if (path.empty()) {
        GTEST_SKIP() << "no ACLs or user attributes on this file system";
    }
    const std::string aclBefore = AclText(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    FaultyIo io(c.call, EPERM, c.nth);
    RewriteFile(path, "<title>New</title>", "<title>Old</title>", io);

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(path), "<title>New</title>");
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameInode);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(AclText(path), aclBefore);
    EXPECT_NE(AclText(path).find("group::r--"), std::string::npos) << AclText(path);
    EXPECT_EQ(Attribute(path), "site");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"page.html"});
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributesKept,
                         testing::Values(Case{"renamed_with_everything", Call::Fchown, false, 1000},
                                         Case{"owner_not_settable", Call::Fchown, true},
                                         Case{"acl_not_settable", Call::AclSet, true},
                                         Case{"attribute_not_settable", Call::SetXattr, true},
                                         Case{"attribute_not_readable", Call::GetXattr, true}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A file without an extended ACL keeps its permission bits exactly, the set-group bit included,
// and gets no ACL.
TEST(AttributesKept, PlainModesStayAsTheyWere) {
    TempDir dir;
    const std::string path = dir / "tool.sh";
    WriteBytes(path, "old");
    ::chmod(path.c_str(), 02750);
    FileIo io;
    RewriteFile(path, "new", "old", io);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 02750u);
    EXPECT_EQ(AclText(path).find("mask"), std::string::npos) << AclText(path);
}

// A page with no ACL of its own, in a folder whose default ACL lets another user read, comes
// out of a rewrite with no ACL either, whether its new version replaces it or, where the
// inherited entries cannot be taken off that version, it is rewritten in place.
TEST(AttributesKept, NothingInheritedFromTheFolder) {
    struct Route {
        const char* name;
        Call call;
        bool sameInode;
    };
    for (const Route& route :
         {Route{"renamed", Call::RemoveXattr, false}, Route{"in_place", Call::RemoveXattr, true}}) {
        TempDir dir;
        const std::string path = dir / "page.html";
        WriteBytes(path, "<title>Old</title>");
        ::chmod(path.c_str(), 0640);
        const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> inherited(
            acl_from_text("user::rwx,user:nobody:r-x,group::r-x,mask::r-x,other::---"), &acl_free);
        if (!inherited ||
            acl_set_file(dir.Path().c_str(), ACL_TYPE_DEFAULT, inherited.get()) != 0) {
            GTEST_SKIP() << "no ACLs on this file system";
        }
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        FaultyIo io(route.call, EPERM, route.sameInode ? 1 : 1000);
        RewriteFile(path, "<title>New</title>", "<title>Old</title>", io);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(ReadBytes(path), "<title>New</title>") << route.name;
        EXPECT_EQ(after.st_ino == before.st_ino, route.sameInode) << route.name;
        EXPECT_EQ(after.st_mode & 07777, 0640u) << route.name;
        EXPECT_EQ(AclText(path).find("nobody"), std::string::npos)
            << route.name << ": " << AclText(path);
    }
}

}  // namespace
