// The batch tool in scripts and pipelines, run as a shell runs it: lists from other tools and
// guards on the count of occurrences.

#include "Process.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;

class BatchPipelineToolTest : public testing::Test {
  protected:
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, m_dir.Path().string());
    }
    // Runs a shell command line in the folder, the tool's path being "$0".
    ProcessResult Shell(const std::string& commandLine) {
        return RunProcess({"/bin/sh", "-c", commandLine, kTool}, m_dir.Path().string());
    }

    TempDir m_dir;
};

// find -print0 names any file: a line break and a ">" in a name are only bytes of it.
TEST_F(BatchPipelineToolTest, TakesNamesFromFindPrint0) {
    const std::string odd = "two\nlines>mark.html";
    WriteBytes(m_dir / odd, "<b>old</b>");
    WriteBytes(m_dir / "plain.html", "<b>old</b> <b>old</b>");
    WriteBytes(m_dir / "List.txt", ">plain.html\r\n>\r\n");  // not read when a list is given
    const ProcessResult result = Shell(
        "find . -name '*.html' -print0 | sort -z | \"$0\" --files0-from - --all "
        "--find old --replace new");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Начало работы программы.\n\nФайл ./plain.html обработан.\nФайл ./" +
                              odd + " обработан.\n\nКонец работы программы.");
    EXPECT_EQ(ReadBytes(m_dir / odd), "<b>new</b>");
    EXPECT_EQ(ReadBytes(m_dir / "plain.html"), "<b>new</b> <b>new</b>");
}

// --list reads List.txt's format from a named file or standard input; --files0-from from a
// file too. Paths are taken from the current folder either way.
TEST_F(BatchPipelineToolTest, ReadsAListFromAFileOrStandardInput) {
    std::filesystem::create_directory(m_dir / "lists");
    WriteBytes(m_dir / "a.html", "old");
    WriteBytes(m_dir / "lists/pages.txt", ">a.html\r\n>missing.html\r\n>\r\n");
    WriteBytes(m_dir / "lists/pages0", std::string("a.html\0missing.html\0", 20));
    const std::string log =
        "Начало работы программы.\n\nФайл a.html обработан.\n* Файл missing.html не "
        "найден!\n\nКонец работы программы.";
    const std::vector<std::string> commandLines = {
        "\"$0\" --list lists/pages.txt --find old --replace new",
        "\"$0\" --list=- --find old --replace new < lists/pages.txt",
        "\"$0\" --files0-from lists/pages0 --find old --replace new",
    };
    for (const std::string& commandLine : commandLines) {
        WriteBytes(m_dir / "a.html", "old");
        const ProcessResult result = Shell(commandLine);
        EXPECT_EQ(result.exitCode, 0) << commandLine << "\n" << result.err;
        EXPECT_EQ(result.out, log) << commandLine;
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "new") << commandLine;
    }
}

// A long list, kept for the run in a file of its own, names every page in its line whichever
// way it comes: through a pipe, or from a file on standard input.
TEST_F(BatchPipelineToolTest, ALongListNamesEveryPageWhicheverWayItComes) {
    const std::string folder(60, 'f');
    std::filesystem::create_directory(m_dir / folder);
    std::string names;
    std::string lines;
    for (int page = 0; page < 6000; ++page) {
        const std::string path = folder + "/page" + std::to_string(page) + ".html";
        names += path + std::string(1, '\0');
        lines += page % 1000 == 0 ? "Файл " + path + " обработан.\n"
                                  : "* Файл " + path + " не найден!\n";
    }
    WriteBytes(m_dir / "names0", names);
    for (const char* commandLine : {"cat names0 | \"$0\" --files0-from - --find old --replace new",
                                    "\"$0\" --files0-from - --find old --replace new < names0"}) {
        for (int page = 0; page < 6000; page += 1000) {
            WriteBytes(m_dir / (folder + "/page" + std::to_string(page) + ".html"), "old");
        }
        const ProcessResult result = Shell(commandLine);
        EXPECT_EQ(result.exitCode, 0) << commandLine << "\n" << result.err;
        EXPECT_EQ(result.out, "Начало работы программы.\n\n" + lines + "\nКонец работы программы.")
            << commandLine;
        EXPECT_EQ(ReadBytes(m_dir / (folder + "/page5000.html")), "new") << commandLine;
    }
}

// A list that cannot be had is bad usage: said why, status 2, nothing read or written.
TEST_F(BatchPipelineToolTest, RefusesAListThatCannotBeRead) {
    WriteBytes(m_dir / "a.html", "old");
    WriteBytes(m_dir / "List.txt", ">a.html\r\n>\r\n");
    std::filesystem::create_directory(m_dir / "folder");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--list", "missing.txt"}, "не удаётся открыть список файлов missing.txt: "},
        {{"--files0-from", "folder"}, "список файлов folder — это папка"},
        {{"--list", "List.txt", "--files0-from", "-"}, "список файлов задан больше одного раза"},
        {{"--list", "a", "--list", "b"}, "список файлов задан больше одного раза"},
        {{"--list="}, "параметру --list нужно имя файла"},
        {{"--files0-from"}, "параметру --files0-from нужно значение"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--find", "old", "--replace", "new"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.error;
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "old") << c.error;
    }
}

// A named list somebody else could have written is refused before any page is read, saying who
// may write it and how to make it safe; so is anything that is neither a file nor a pipe of the
// user's own, without waiting for it.
TEST_F(BatchPipelineToolTest, RefusesAListOthersCouldHaveWritten) {
    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    WriteBytes(m_dir / "a.html", "old");
    WriteBytes(m_dir / "everybody.txt", ">a.html\r\n>\r\n");
    ::chmod((m_dir / "everybody.txt").c_str(), 0646);
    std::filesystem::create_directory(m_dir / "open");
    ::chmod((m_dir / "open").c_str(), 0777);
    WriteBytes(m_dir / "open/pages0", std::string("a.html\0", 7));
    std::filesystem::create_symlink("/dev/zero", m_dir / "zero");
    ::mkfifo((m_dir / "group-pipe").c_str(), 0600);
    ::chmod((m_dir / "group-pipe").c_str(), 0620);
    WriteBytes(m_dir / "nobody.txt", ">a.html\r\n>\r\n");
    ::mkfifo((m_dir / "nobody-pipe").c_str(), 0600);
    if (root && nobody != nullptr) {
        ::chown((m_dir / "nobody.txt").c_str(), nobody->pw_uid, nobody->pw_gid);
        ::chown((m_dir / "nobody-pipe").c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
        bool needsNobody = false;
    };
    const std::string notAFile = " — не обычный файл и не канал: читаются только они";
    const std::vector<Case> cases = {
        {{"--list", "everybody.txt"},
         "vantrel-batch: список файлов everybody.txt не принят: изменить его могут и другие: все "
         "пользователи; закройте его для записи другим: chmod g-w,o-w everybody.txt\n"},
        {{"--files0-from", "open/pages0"},
         "vantrel-batch: список файлов open/pages0 не принят: его могут подменить другим файлом: "
         "в папку " +
             std::filesystem::canonical(m_dir / "open").string() +
             " на пути к нему может писать любой пользователь; держите его в своей папке, в "
             "которую, как и в папки над ней, не может писать никто другой\n"},
        {{"--files0-from", "zero"}, "vantrel-batch: список файлов zero" + notAFile},
        {{"--list", "zero"}, "vantrel-batch: список файлов zero" + notAFile},
        {{"--files0-from", "group-pipe"},
         "vantrel-batch: список файлов group-pipe не принят: изменить его могут и другие: группа "},
        {{"--list", "nobody.txt"},
         "vantrel-batch: список файлов nobody.txt не принят: изменить его могут и другие: "
         "пользователь nobody (владелец); скопируйте его в свой файл и укажите копию\n",
         true},
        {{"--files0-from", "nobody-pipe"},
         "vantrel-batch: список файлов nobody-pipe не принят: изменить его могут и другие: "
         "пользователь nobody (владелец); читается только канал, созданный вами\n",
         true},
    };
    for (const Case& c : cases) {
        if (c.needsNobody && (!root || nobody == nullptr)) {
            continue;  // a file of another user's needs root to be made
        }
        // Bounded, so that a list waited for fails the test instead of holding it.
        std::vector<std::string> arguments = {"/usr/bin/timeout", "60", kTool, "--find", "old",
                                              "--replace",        "new"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = RunProcess(arguments, m_dir.Path().string());
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.error;
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "old") << c.error;
    }
}

// A pipe of the user's own is read as its writer writes; a list ends where it ends, however long
// the stream or file behind it goes on: a list of entries at its zero byte, and names past the
// cap of their length, which a run of zero bytes, on standard input or in a file with no data on
// disk, soon is.
TEST_F(BatchPipelineToolTest, ReadsTheUsersOwnPipeAndStopsWhereTheListEnds) {
    WriteBytes(m_dir / "a.html", "old");
    ::mkfifo((m_dir / "own-pipe").c_str(), 0600);
    {
        const int sparse = ::open((m_dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::ftruncate(sparse, 1'000'000'000), 0);
        ::close(sparse);
    }
    const std::string empty = "Начало работы программы.\n\n\nКонец работы программы.";
    const std::string tooLong =
        " не принят: он длиннее 512 МиБ; разбейте его на несколько списков\n";
    // Each run bounded, so that a list waited for fails the test instead of holding it.
    struct Case {
        std::string commandLine;
        int exitCode;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"timeout 60 sh -c \"printf 'a.html\\\\0\\\\0\\\\0' > own-pipe\" & "
         "timeout 60 \"$0\" --files0-from own-pipe",
         0, "Начало работы программы.\n\nФайл a.html обработан.\n\nКонец работы программы.", ""},
        {"timeout 60 \"$0\" --list - < /dev/zero", 0, empty, ""},
        {"timeout 60 \"$0\" --files0-from - < /dev/zero", 2, "",
         "vantrel-batch: список файлов со стандартного ввода" + tooLong},
        {"timeout 60 \"$0\" --list sparse", 0, empty, ""},
        {"timeout 60 \"$0\" --files0-from sparse", 2, "",
         "vantrel-batch: список файлов sparse" + tooLong},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Shell(c.commandLine + " --find old --replace new");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.commandLine << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << c.commandLine;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.commandLine << "\n" << result.err;
    }
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "new");
}

// A page that does not follow the template is left whole, in either mode, with its own line;
// the run goes on.
TEST_F(BatchPipelineToolTest, AGuardLeavesAPageWithTheTextTwiceAlone) {
    const std::string twice = "<title>Old</title><title>Old</title>";
    WriteBytes(m_dir / "List.txt", ">one.html\r\n>twice.html\r\n>none.html\r\n>\r\n");
    for (const char* mode : {"--all", "--dry-run"}) {
        WriteBytes(m_dir / "one.html", "<title>Old</title>");
        WriteBytes(m_dir / "twice.html", twice);
        WriteBytes(m_dir / "none.html", "<title>New</title>");
        const ProcessResult result =
            Run({mode, "--expect", "1", "--find", "<title>Old", "--replace", "<title>New"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
                  "Начало работы программы.\n\nФайл one.html обработан.\n"
                  "* В файле twice.html найдено 2 вхождения вместо 1; файл оставлен как есть.\n"
                  "* В файле none.html найдено 0 вхождений вместо 1; файл оставлен как есть.\n"
                  "\nКонец работы программы.")
            << mode;
        EXPECT_EQ(ReadBytes(m_dir / "twice.html"), twice) << mode;
        EXPECT_EQ(ReadBytes(m_dir / "one.html"),
                  mode == std::string("--all") ? "<title>New</title>" : "<title>Old</title>");
    }

    const ProcessResult atLeast =
        Run({"--all", "--expect-at-least=2", "--find", "<title>Old", "--replace", "<title>New"});
    EXPECT_EQ(atLeast.exitCode, 0) << atLeast.err;
    EXPECT_EQ(ReadBytes(m_dir / "twice.html"), "<title>New</title><title>New</title>");
    EXPECT_NE(atLeast.out.find("* В файле one.html найдено 1 вхождение вместо не менее 2;"),
              std::string::npos)
        << atLeast.out;
}

TEST_F(BatchPipelineToolTest, RefusesABadGuard) {
    WriteBytes(m_dir / "a.html", "old");
    WriteBytes(m_dir / "List.txt", ">a.html\r\n>\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--expect", "0"},
        {"--expect", "-1"},
        {"--expect", "1x"},
        {"--expect", ""},
        {"--expect=two"},
        {"--expect-at-least", "99999999999999999999999"},
        {"--expect", "1", "--expect-at-least", "1"},
    };
    for (const std::vector<std::string>& guard : cases) {
        std::vector<std::string> arguments = {"--find", "old", "--replace", "new"};
        arguments.insert(arguments.end(), guard.begin(), guard.end());
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(guard);
        EXPECT_NE(result.err.find("--expect"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadBytes(m_dir / "a.html"), "old");
    }
}

}  // namespace
