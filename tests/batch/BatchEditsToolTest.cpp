// Several edits in one run of the batch tool, from the command line or an --edits file.

#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;

const std::string kOldPage =
    "<html>\n<title>Old</title>\n<meta name=v content=1>\n<body>\n<p>a</p>\n<p>b</p>\n<p>c</p>\n"
    "<p>d</p>\n<p>(c) 2025</p>\n</body>\n</html>\n";
const std::string kNewPage =
    "<html>\n<title>New</title>\n<meta name=v content=2>\n<body>\n<p>a</p>\n<p>b</p>\n<p>c</p>\n"
    "<p>d</p>\n<p>(c) 2026</p>\n</body>\n</html>\n";
const std::vector<std::string> kThreePairs = {"--find", "<title>Old", "--replace", "<title>New",
                                              "--find", "content=1",  "--replace", "content=2",
                                              "--find", "(c) 2025",   "--replace", "(c) 2026"};

class BatchEditsToolTest : public testing::Test {
  protected:
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, m_dir.Path().string());
    }
    ProcessResult Shell(const std::string& commandLine) {
        return RunProcess({"/bin/bash", "-c", commandLine, kTool}, m_dir.Path().string());
    }
    void MakeSite() {
        WriteBytes(m_dir / "a.html", kOldPage);
        WriteBytes(m_dir / "b.html", kOldPage);
        WriteBytes(m_dir / "done.html", kNewPage);
        WriteBytes(m_dir / "plain.html", "nothing\n");
        WriteBytes(m_dir / "List.txt", ">a.html\r\n>b.html\r\n>done.html\r\n>plain.html\r\n>\r\n");
    }

    TempDir m_dir;
};

const std::string kLog =
    "Начало работы программы.\n\nФайл a.html обработан.\nФайл b.html обработан.\n"
    "Файл done.html не нуждается в замене.\n* В файле plain.html заданной строки нет!\n"
    "\nКонец работы программы.";

// Three pairs on the command line and the same three in a file do the same: every page gets all
// of them, a page done already or without any text keeps its line by the rule.
TEST_F(BatchEditsToolTest, MakesEveryPairInOrderFromTheCommandLineOrAFile) {
    MakeSite();
    const ProcessResult pairs = Run(kThreePairs);
    EXPECT_EQ(pairs.exitCode, 0) << pairs.err;
    EXPECT_EQ(pairs.out, kLog);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), kNewPage);
    EXPECT_EQ(ReadBytes(m_dir / "b.html"), kNewPage);

    MakeSite();
    WriteBytes(m_dir / "edits.txt",
               "# title, meta, footer\nfind <title>Old\nreplace <title>New\n"
               "find content=1\nreplace content=2\nfind (c) 2025\nreplace (c) 2026\n");
    const ProcessResult file = Run({"--edits", "edits.txt"});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(file.out, kLog);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), kNewPage);
}

// A later edit works on what the earlier ones left, and a text with a line break, a tab or a
// leading ">" comes through an --edits file whole.
TEST_F(BatchEditsToolTest, EachEditWorksOnTheResultOfTheOnesBefore) {
    WriteBytes(m_dir / "a.html", "<b>\tone\n>two</b>");
    WriteBytes(m_dir / "List.txt", ">a.html\r\n>\r\n");
    WriteBytes(m_dir / "edits.txt",
               "find \\tone\\n>two\nreplace >three\\r\\n\nfind <b>>three\nreplace <i>3\n");
    const ProcessResult result = Run({"--edits", "edits.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<i>3\r\n</b>");
}

// One page, one rewrite: one backup record and one diff for all three edits; the diff, applied
// by patch, gives the page the run wrote, and restore gives back the old one.
TEST_F(BatchEditsToolTest, OneBackupRecordAndOneDiffForAllTheEdits) {
    if (!std::filesystem::exists("/usr/bin/patch")) {
        GTEST_SKIP() << "patch is not installed";
    }
    MakeSite();
    std::vector<std::string> arguments = kThreePairs;
    arguments.insert(arguments.end(), {"--backup", "undo", "--diff"});
    const ProcessResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string manifest = ReadBytes(m_dir / "undo/manifest");
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 3) << manifest;  // header, a, b
    EXPECT_EQ(result.err.find("--- a.html"), 0u) << result.err;
    EXPECT_EQ(result.err.find("--- a.html", 1), std::string::npos) << "one diff per page";

    std::filesystem::create_directory(m_dir / "copy");
    WriteBytes(m_dir / "copy/a.html", kOldPage);
    WriteBytes(m_dir / "copy/b.html", kOldPage);
    WriteBytes(m_dir / "copy/diff", result.err);
    EXPECT_EQ(RunProcess({"/usr/bin/patch", "-s", "-p0", "-i", "diff"}, m_dir / "copy").exitCode,
              0);
    EXPECT_EQ(ReadBytes(m_dir / "copy/a.html"), kNewPage);

    EXPECT_EQ(Run({"restore", "undo"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), kOldPage);
    EXPECT_EQ(ReadBytes(m_dir / "b.html"), kOldPage);
}

// Killed at any moment, a run of three edits leaves every page old or with all three.
TEST_F(BatchEditsToolTest, KilledAtRandomMomentsEveryPageHasAllEditsOrNone) {
    constexpr int kPages = 400;
    std::string list;
    for (int i = 0; i < kPages; ++i) {
        list += ">p" + std::to_string(i) + ".html\r\n";
    }
    WriteBytes(m_dir / "List.txt", list + ">\r\n");
    std::mt19937 random(3);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < kPages; ++i) {
            WriteBytes(m_dir / ("p" + std::to_string(i) + ".html"), kOldPage);
        }
        std::vector<std::string> arguments = kThreePairs;
        arguments.insert(arguments.begin(), kTool);
        Process run(arguments, m_dir.Path().string(), m_dir / "run");
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
        ::kill(run.Pid(), SIGKILL);
        run.Wait();
        for (int i = 0; i < kPages; ++i) {
            const std::string content = ReadBytes(m_dir / ("p" + std::to_string(i) + ".html"));
            ASSERT_TRUE(content == kOldPage || content == kNewPage) << round << " " << i;
        }
    }
}

TEST_F(BatchEditsToolTest, RefusesPairsThatDoNotPair) {
    MakeSite();
    WriteBytes(m_dir / "bad.txt", "find a\nfind b\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--find", "a", "--find", "b", "--replace", "c"}, "за каждым текстом поиска"},
        {{"--find", "a", "--replace", "b", "--replace", "c", "--find", "d"},
         "за каждым текстом поиска"},
        {{"--find", "a", "--replace", "b", "--find", "c"}, "за каждым текстом поиска"},
        {{"--find", "a", "--replace", "b", "--find", "", "--replace", "c"},
         "у замены №2 пустой текст поиска"},
        {{"--edits", "bad.txt", "--find", "a", "--replace", "b"}, "вместе с --find"},
        {{"--edits", "bad.txt"}, "файл правок bad.txt, строка 2:"},
        {{"--edits", "missing.txt"}, "не удаётся открыть файл missing.txt"},
        {{"--edits", "bad.txt", "--edits", "bad.txt"}, "--edits задан больше одного раза"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), kOldPage);
}

// The edits, or a text, from a file somebody else could have written are refused before any
// page is read, saying who and how to make it safe, whatever the file holds: a text kept in a
// member's folder, or that a member may write, is no text of the user's.
TEST_F(BatchEditsToolTest, RefusesEditsAndTextsOthersCouldHaveWritten) {
    MakeSite();
    WriteBytes(m_dir / "edits.txt", "find <title>Old\nreplace <title>New\n");
    ::chmod((m_dir / "edits.txt").c_str(), 0646);
    std::filesystem::create_directory(m_dir / "open");
    ::chmod((m_dir / "open").c_str(), 0777);
    WriteBytes(m_dir / "open/find.txt", "<title>Old");
    WriteBytes(m_dir / "acl.txt", "<title>New");
    const bool acl =
        std::system(("setfacl -m u:nobody:rw " + (m_dir / "acl.txt") + " 2>/dev/null").c_str()) ==
        0;
    const std::string openFolder =
        "его могут подменить другим файлом: в папку " +
        std::filesystem::canonical(m_dir / "open").string() +
        " на пути к нему может писать любой пользователь; держите его в своей папке, в которую, "
        "как и в папки над ней, не может писать никто другой\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"--edits", "edits.txt"},
         "vantrel-batch: файл правок edits.txt не принят: изменить его могут и другие: все "
         "пользователи; закройте его для записи другим: chmod g-w,o-w edits.txt\n"},
        {{"--find-file", "open/find.txt", "--replace", "x"},
         "vantrel-batch: файл open/find.txt не принят: " + openFolder},
    };
    if (acl) {
        cases.push_back({{"--find", "x", "--replace-file", "acl.txt"},
                         "vantrel-batch: файл acl.txt не принят: изменить его могут и другие: "
                         "пользователь nobody (по ACL); закройте его для записи другим: chmod "
                         "g-w,o-w acl.txt\n"});
    }
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), kOldPage);
}

}  // namespace
