#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kTool = VANTREL_BATCH_PATH;
// A member of the site's group, who may make folders and links of their own in it.
constexpr uid_t kMember = 4321;

// A shared site (root's folder that the group may write) with a folder of the member's own in
// it, and root's files outside it that a member would like a run of root's to read or write.
class MemberLinksToolTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "another user's links need root to be made";
        }
        fs::create_directories(m_site + "/team");
        fs::create_directories(m_outside + "/empty");
        ::chmod(m_site.c_str(), 02777);
        ::chown((m_site + "/team").c_str(), kMember, kMember);
        WriteBytes(m_site + "/index.html", "<title>Old</title>");
        WriteBytes(m_outside + "/secret", "root's secret");
        ::chmod((m_outside + "/secret").c_str(), 0600);
    }

    // A link of the member's at `path` to `target`.
    static void MembersLink(const std::string& target, const std::string& path) {
        fs::create_symlink(target, path);
        ::lchown(path.c_str(), kMember, kMember);
    }

    TempDir m_dir;
    const std::string m_site = m_dir / "site";
    const std::string m_outside = m_dir / "outside";
};

// A text kept in the member's folder that the member turned into a link to a file of root's is
// not read: root's secret never reaches a page.
TEST_F(MemberLinksToolTest, ATextFileBehindAMembersLinkIsNotRead) {
    MembersLink(m_outside + "/secret", m_site + "/team/title.txt");
    WriteBytes(m_site + "/List.txt", ">index.html\r\n>\r\n");
    const ProcessResult run = RunProcess(
        {kTool, "--find", "<title>Old</title>", "--replace-file", "team/title.txt"}, m_site);
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadBytes(m_site + "/index.html"), "<title>Old</title>");
}

// The folder of a list written out is reached through no link of the member's: nothing is made
// where such a link leads.
TEST_F(MemberLinksToolTest, AListIsNotWrittenThroughAMembersLink) {
    MembersLink(m_outside + "/empty", m_site + "/lists");
    const ProcessResult list =
        RunProcess({kTool, "list", "--output", "lists/site.txt", "."}, m_site);
    EXPECT_NE(list.exitCode, 0) << list.out << list.err;
    EXPECT_TRUE(fs::is_empty(m_outside + "/empty"));
}

}  // namespace
