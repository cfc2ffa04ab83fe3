/*
 * Runs the batch tool as a child process and checks what a user can observe: the exit status, both
 * output streams and the bytes left in the pages. A test writes pages and a List.txt naming them,
 * starts the tool in that folder, then reads the pages back. The fixture's Run serves plain calls;
 * RunProcess or Process is used directly where a limit, a redirection or a kill is needed. Status
 * 0 is expected even when listed files were not found, 1 when the run stops midway, 2 when the
 * arguments are refused.
 */
#include "Process.h"
#include "Sanitizers.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;

class BatchToolTest : public testing::Test {
  protected:
    // Takes the arguments by value because the tool's path is put in front of them. The tool works
    // in the fixture's folder, so relative names such as List.txt or find.bin are found there.
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, m_dir.Path().string());
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's pages or
    // list.
    TempDir m_dir;
};

TEST_F(BatchToolTest, WritesTheWindowsLogToStandardOutput) {
    WriteBytes(m_dir / "a.html", "abc.abc");
    // b.html is listed but not created: it must get its "не найден" line without changing the
    // status.
    WriteBytes(m_dir / "List.txt", ">a.html\r\n>b.html\r\n>\r\n");
    // Without --all only the first match in a page is replaced, so "abc.abc" becomes "xyz.abc".
    const ProcessResult first = Run({"--find", "abc", "--replace", "xyz"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out,
              "Начало работы программы.\n\nФайл a.html обработан.\n* Файл b.html не найден!\n"
              "\nКонец работы программы.");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "xyz.abc");

    // Starts from the "xyz.abc" left by the first run, and gives the values in the --name=value
    // form.
    EXPECT_EQ(Run({"--all", "--find=abc", "--replace=xyz"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "xyz.xyz");
}

// A listed file that cannot be opened keeps its log line; standard error says why, unless the
// file is simply missing.
TEST_F(BatchToolTest, TellsWhyAListedFileWasNotOpened) {
    // A link to itself exists but fails to open with ELOOP, for root too, which file permissions
    // would not ensure.
    std::filesystem::create_symlink("loop.html", m_dir / "loop.html");
    WriteBytes(m_dir / "List.txt", ">loop.html\r\n>missing.html\r\n>\r\n");
    const ProcessResult result = Run({"--find", "abc", "--replace", "xyz"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "Начало работы программы.\n\n* Файл loop.html не найден!\n"
              "* Файл missing.html не найден!\n\nКонец работы программы.");
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix; the system's reason after it is left open.
    EXPECT_EQ(result.err.rfind("* Файл loop.html пропущен: ", 0), 0u) << result.err;
    // One line in all: missing.html must add nothing to standard error.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(BatchToolTest, TakesTextsFromFilesByteForByte) {
    // The length is given because a plain literal would end at the zero byte: 8 for "line one", 2
    // for the break, 4 for "line", 1 for the zero and 3 for "two" make 18.
    const std::string find("line one\r\nline\0two", 18);
    WriteBytes(m_dir / "find.bin", find);
    WriteBytes(m_dir / "replace.bin", "new\r\n");
    WriteBytes(m_dir / "a.txt", "before " + find + " after");
    WriteBytes(m_dir / "List.txt", ">a.txt\n>\n");
    const ProcessResult result = Run({"--find-file", "find.bin", "--replace-file", "replace.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadBytes(m_dir / "a.txt"), "before new\r\n after");
}

TEST_F(BatchToolTest, RefusesBadUsageAndEmptyTextsWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // a piece of what standard error must say
    };
    // Neither pages nor a list are written, so the arguments alone must bring the refusal. When
    // both texts are empty, the message about the text to find comes first.
    const std::vector<Case> cases = {
        {{"--find", "a"}, "--replace"},
        {{"--replace", "a"}, "--find"},
        {{"--find", "a", "--find-file", "f", "--replace", "b"}, "свой текст замены"},
        {{"--find"}, "нужно значение"},
        {{"--frobnicate"}, "неизвестный параметр --frobnicate"},
        {{"--find-file", "missing.txt", "--replace", "b"}, "missing.txt"},
        {{"--find", "", "--replace", "b"}, "Введите текст, который планируем найти!"},
        {{"--find", "", "--replace", ""}, "Введите текст, который планируем найти!"},
        {{"--find", "a", "--replace", ""}, "Введите текст, необходимый для операции замены!"},
        {{"list"}, "нужна хотя бы одна папка"},
        {{"list", "--output"}, "нужно значение"},
        {{"list", "--output", "a", "--output", "b", "."}, "больше одного раза"},
        {{"list", "--recurse", "."}, "неизвестный параметр --recurse команды list"},
        {{"restore"}, "нужна одна папка"},
        {{"restore", "a", "b"}, "нужна одна папка"},
        {{"--dry-run", "--backup", "b", "--find", "a", "--replace", "b"}, "--dry-run"},
        {{"--encoding", "koi8-r", "--encoding", "cp1251"}, "больше одного раза"},
        {{"--line-breaks", "crlf", "--find", "a", "--replace", "b"}, "нужно any или exact"},
        {{"--line-breaks=any", "--line-breaks=any"}, "больше одного раза"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing is logged: " << c.error;
    }
}

TEST_F(BatchToolTest, ATextFileLargerThanMemoryIsRefusedNotACrash) {
#if VANTREL_ADDRESS_SANITIZER || VANTREL_THREAD_SANITIZER
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
    if (!std::filesystem::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    // A sparse file of 2 GB read under a 400 MB address-space limit.
    std::filesystem::resize_file((WriteBytes(m_dir / "huge.bin", ""), m_dir / "huge.bin"),
                                 2ull << 30);
    WriteBytes(m_dir / "List.txt", ">\n");
    // prlimit sets the limit and then becomes the tool, so the status is the tool's own. Holding
    // 2,147,483,648 bytes under a limit of 400,000,000 is impossible, and that must end as a
    // refused argument naming the file.
    const ProcessResult result = RunProcess(
        {"/usr/bin/prlimit", "--as=400000000", kTool, "--find-file", "huge.bin", "--replace", "x"},
        m_dir.Path().string());
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("huge.bin"), std::string::npos) << result.err;
#endif
}

// A process allowed few descriptors still rewrites every page of a list that moves from folder
// to folder at each entry, where the run keeps many folders, a commit's pages and the pages read
// ahead open at once: none is left for a lack of descriptors. Run at a small limit, where nobody
// reads ahead, and at a desktop session's 1,024, where helpers do on a machine of four cores.
TEST_F(BatchToolTest, FewDescriptorsLeaveNoPageOfAListAcrossManyFolders) {
    if (!std::filesystem::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    // More folders than the smaller limit of 128 descriptors, so that run cannot hold them all
    // open.
    constexpr int kFolders = 200;
    constexpr int kPagesInEach = 4;
    std::string list;
    // Pages are the outer loop so that neighbours in the list lie in different folders: f0/p0,
    // f1/p0 and so on to f199/p0, then f0/p1. Swapping the loops would put four pages of one
    // folder in a row.
    for (int page = 0; page < kPagesInEach; ++page) {
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string path =
                "f" + std::to_string(folder) + "/p" + std::to_string(page) + ".html";
            std::filesystem::create_directories(m_dir / ("f" + std::to_string(folder)));
            WriteBytes(m_dir / path, "an old page");
            list += ">" + path + "\r\n";
        }
    }
    WriteBytes(m_dir / "List.txt", list + ">\r\n");
    // Soft and hard limits are equal, so an unprivileged process cannot raise its own.
    for (const char* limit : {"--nofile=128:128", "--nofile=1024:1024"}) {
        SCOPED_TRACE(limit);
        const ProcessResult result = RunProcess(
            {"/usr/bin/prlimit", limit, kTool, "--all", "--find", "old", "--replace", "new"},
            m_dir.Path().string());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Lines about files that were not found start with "* ", so none may appear.
        EXPECT_EQ(result.out.find("* "), std::string::npos) << result.out;
        for (int page = 0; page < kPagesInEach; ++page) {
            for (int folder = 0; folder < kFolders; ++folder) {
                const std::string path =
                    "f" + std::to_string(folder) + "/p" + std::to_string(page) + ".html";
                ASSERT_EQ(ReadBytes(m_dir / path), "an new page") << path;
            }
        }
        // The next limit's run finds the old text again.
        const ProcessResult undone =
            Run({"--all", "--find", "an new page", "--replace", "an old page"});
        // An assertion, because the next limit's run would have nothing to replace if the pages
        // were not put back.
        ASSERT_EQ(undone.exitCode, 0) << undone.err;
    }
}

TEST_F(BatchToolTest, AFileErrorStopsWithStatusOneAndNoEndLine) {
    WriteBytes(m_dir / "a.html", "abc");
    // The second page lies on a small file system with no room for its new copy.
    const std::string small = m_dir / "small";
    std::filesystem::create_directory(small);
    // Mounting usually needs root, so an ordinary user's run skips the test here.
    if (std::system(("mount -t tmpfs -o size=64k tmpfs " + small + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    // In 4 KB blocks this page takes 11 (40,963 bytes) and the filler 5, which together use up the
    // 64 KB.
    WriteBytes(small + "/b.html", "abc" + std::string(40 * 1024, '.'));
    WriteBytes(small + "/filler", std::string(20 * 1024, 'f'));
    // a.html comes first, so the log must still tell of it when the second page stops the run.
    WriteBytes(m_dir / "List.txt", ">a.html\n>small/b.html\n>\n");
    const ProcessResult result = Run({"--find", "abc", "--replace", "xyz"});
    // Unmounted before the checks, so that the folder is no longer in use when the fixture removes
    // it.
    std::system(("umount " + small).c_str());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Начало работы программы.\n\nФайл a.html обработан.\n");
    EXPECT_NE(result.err.find("small/b.html"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("нет свободного места"), std::string::npos) << result.err;
}

// A log that cannot be written stops the run as a file error does: told on standard error,
// with status 1, instead of passing for success.
TEST_F(BatchToolTest, ALogThatCannotBeWrittenStopsTheRun) {
    WriteBytes(m_dir / "a.html", "abc");
    WriteBytes(m_dir / "List.txt", ">a.html\r\n>\r\n");
    // /dev/full fails every write with ENOSPC. The tool's path arrives as $0 and so needs no
    // quoting in the script, and exec makes the status the tool's own.
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" --find abc --replace xyz >/dev/full", kTool},
                   m_dir.Path().string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "Не удалось вывести журнал в стандартный вывод: на диске нет свободного места.\n");
}

TEST_F(BatchToolTest, HelpAndVersion) {
    const ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--find-file"), std::string::npos);
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole, so a new version number must be entered here too.
    EXPECT_EQ(version.out, "vantrel-batch 1.0\n");
}

// A run killed at any moment leaves every file with either its old or its new content, whole.
TEST_F(BatchToolTest, KilledAtRandomMomentsEveryFileIsOldOrNew) {
    constexpr int kFiles = 400;
    const std::string oldPage = "<title>Old</title>" + std::string(20000, 'o');
    const std::string newPage = "<title>New</title>" + std::string(20000, 'o');
    // A fixed seed repeats the same delays, though the page a kill lands on still depends on the
    // machine's speed.
    std::mt19937 random(5);
    int interrupted = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string site = m_dir / ("site" + std::to_string(round));
        std::filesystem::create_directory(site);
        std::string list;
        for (int i = 0; i < kFiles; ++i) {
            WriteBytes(site + "/p" + std::to_string(i) + ".html", oldPage);
            list += ">p" + std::to_string(i) + ".html\r\n";
        }
        WriteBytes(site + "/List.txt", list + ">\r\n");
        Process run({kTool, "--find", "<title>Old</title>", "--replace", "<title>New</title>"},
                    site, site + ".run");
        // Up to 150 ms, so that kills can fall before the first page, among the pages or after the
        // end.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(random)));
        ::kill(run.Pid(), SIGKILL);
        // SIGKILL cannot be caught, so the tool has no chance to tidy up. Waiting for its end
        // first means no page is read while it is still writing.
        const ProcessResult result = run.Wait();
        // Here -1 stands for a run that gave no exit status of its own because the signal ended
        // it.
        if (result.exitCode == -1) {
            ++interrupted;
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::string content = ReadBytes(site + "/p" + std::to_string(i) + ".html");
            ASSERT_TRUE(content == oldPage || content == newPage)
                << "round " << round << " file " << i;
        }
        std::filesystem::remove_all(site);
    }
    // Rounds that finish before their kill prove nothing, so at least one must have been cut
    // short.
    EXPECT_GT(interrupted, 0) << "no run was killed before its end";
}

}  // namespace
