#include "AclHandle.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A user who is neither the one running nor root, and the site's group: the system knows
// neither, as a member's account it does not list.
constexpr uid_t kMember = 4321;
constexpr gid_t kTeam = 4321;

// What the run told of each page it did not open: the page and the cause.
class NotOpened : public PassObserver {
  public:
    std::vector<std::pair<std::string, int>> heard;
    void OnFileNotOpened(const CString& path, int cause) override {
        heard.emplace_back(path, cause);
    }
};

void SetAcl(const std::string& path, const std::string& text) {
    const Acl acl(acl_from_text(text.c_str()));
    ASSERT_TRUE(acl) << text;
    ASSERT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get()), 0) << path;
}

struct Case {
    const char* what;
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    std::string folderAcl;  // none: the bits alone
    uid_t pageOwner;
    gid_t pageGroup;
    mode_t pageMode;
    std::string pageAcl;
    bool secondNameInSite;  // else outside it, where a member could have linked it from
    bool rewritten;
};

// A page of several names in a folder others may write is written only when everybody who may
// write that folder could write the page themselves: on a system that does not keep the kernel's
// rule on second names, a member may give root's private file a name in the site. Such a page is
// left as it is, with the line of a page not opened and its cause, and the run goes on, whether
// the run opens the page itself or a helper read it ahead.
TEST(SharedNames, APageOthersCouldNotWriteIsLeftAloneUnderItsSecondName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owners of a shared site need root to be set";
    }
    const passwd* nobody = ::getpwnam("nobody");
    const std::string user = nobody != nullptr ? std::to_string(nobody->pw_uid) : "";
    const std::vector<Case> cases = {
        {"root's private file in the group's folder", 0, kTeam, 02775, "", 0, 0, 0600, "", false,
         false},
        {"root's private file in the group's sticky folder", 0, kTeam, 03775, "", 0, 0, 0600, "",
         false, false},
        {"the group's page in the group's folder", 0, kTeam, 02775, "", 0, kTeam, 0664, "", true,
         true},
        {"a private page in root's own folder", 0, 0, 0755, "", 0, 0, 0600, "", true, true},
        {"root's page in a member's own folder", kMember, kMember, 0755, "", 0, 0, 0644, "", false,
         false},
        {"the member's page in the member's own folder", kMember, kMember, 0755, "", kMember,
         kMember, 0644, "", true, true},
        {"a folder its ACL lets a user write, a page it does not", 0, 0, 0755,
         "u::rwx,u:" + user + ":rwx,g::r-x,m::rwx,o::r-x", 0, 0, 0644, "", false, false},
        {"a folder and a page their ACLs let a user write", 0, 0, 0755,
         "u::rwx,u:" + user + ":rwx,g::r-x,m::rwx,o::r-x", 0, 0, 0664,
         "u::rw-,u:" + user + ":rw-,g::r--,m::rw-,o::r--", false, true},
    };
    for (const Case& c : cases) {
        for (const unsigned helpers : {0U, 3U}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << helpers << " helpers");
            if (!c.folderAcl.empty() && nobody == nullptr) {
                GTEST_SKIP() << "no user nobody to name in an ACL";
            }
            const TempDir dir;
            const CurrentDirectory here(dir.Path());
            fs::create_directory("site");
            fs::create_directory("outside");
            WriteBytes("site/plain.html", "an old line");
            const std::string file = c.secondNameInSite ? "site/first.html" : "outside/file.html";
            WriteBytes(file, "an old line of the file's own");
            ASSERT_EQ(::chown(file.c_str(), c.pageOwner, c.pageGroup), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.pageMode), 0);
            fs::create_hard_link(file, "site/page.html");
            ASSERT_EQ(::chown("site", c.folderOwner, c.folderGroup), 0);
            ASSERT_EQ(::chmod("site", c.folderMode), 0);
            if (!c.folderAcl.empty()) {
                SetAcl("site", c.folderAcl);
            }
            if (!c.pageAcl.empty()) {
                SetAcl(file, c.pageAcl);
            }
            WriteBytes("List.txt", ">site/page.html\r\n>site/plain.html\r\n>");

            FileIo io;
            RecordingSink sink;
            NotOpened observer;
            RunRequest request{"old", "new", ReplaceMode::FirstFound};
            request.readingHelpers = helpers;
            EXPECT_EQ(RunReplacement(request, io, sink, &observer), RunEnd::Completed) << sink.log;

            EXPECT_EQ(ReadBytes(file), c.rewritten ? "an new line of the file's own"
                                                   : "an old line of the file's own");
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.pageMode);
            EXPECT_EQ(status.st_nlink, 2u) << "the file keeps both its names";
            EXPECT_EQ(ReadBytes("site/plain.html"), "an new line");
            const std::string line =
                c.rewritten ? "Файл site/page.html обработан." : "* Файл site/page.html не найден!";
            EXPECT_NE(sink.log.find(line), std::string::npos) << sink.log;
            const std::vector<std::pair<std::string, int>> told =
                c.rewritten
                    ? std::vector<std::pair<std::string, int>>{}
                    : std::vector<std::pair<std::string, int>>{{"site/page.html", ENOTUNIQ}};
            EXPECT_EQ(observer.heard, told);
        }
    }
}

}  // namespace
