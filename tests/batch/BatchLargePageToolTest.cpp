#include "Process.h"
#include "Sanitizers.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;
const std::string kFind = "<title>Old</title>";
const std::string kReplacement = "<title>New</title>";

// A page of tens of megabytes, mostly one byte over and over, with the text at the start, at the
// end, and scattered between, some of it set right after the last, so that the tool streams it
// and its pieces fall across the ends of its chunks.
std::string LargePage() {
    std::string page(40u << 20, 'x');
    std::mt19937 random(21);
    std::size_t at = 0;
    while (at + 2 * kFind.size() < page.size()) {
        page.replace(at, kFind.size(), kFind);
        at += kFind.size() + (random() % 2 == 0 ? 0 : random() % (3u << 20));
    }
    page.replace(page.size() - kFind.size(), kFind.size(), kFind);
    return page;
}

std::string ReplacedIn(std::string page, bool all) {
    for (std::size_t at = page.find(kFind); at != std::string::npos;
         at = all ? page.find(kFind, at + kReplacement.size()) : std::string::npos) {
        page.replace(at, kFind.size(), kReplacement);
    }
    return page;
}

// The same run made to read the page whole: a second edit, whose text the page never holds,
// takes the page off the streamed route and changes nothing else.
std::vector<std::string> ReadingWhole(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--find", "{{never}}", "--replace", "q"});
    return arguments;
}

// A file of `size` bytes that is all one hole, as `truncate -s` makes it.
void AllHoles(const std::string& path, std::uintmax_t size) {
    WriteBytes(path, "");
    std::filesystem::resize_file(path, size);
}

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

// A plain run streams the large page in either mode, and so does a run with a backup: all of them
// end with the bytes of the whole-file pass, and the backup then restores the page.
TEST(BatchLargePage, EndsWithTheBytesOfTheWholeFilePass) {
    const std::string page = LargePage();
    struct Run {
        std::vector<std::string> options;
        bool all;
    };
    for (const Run& run : {Run{{}, false}, Run{{"--all"}, true}, Run{{"--backup", "undo"}, true}}) {
        TempDir dir;
        WriteBytes(dir / "big.html", page);
        WriteBytes(dir / "List.txt", ">big.html\n>\n");
        std::vector<std::string> arguments = {kTool, "--find", kFind, "--replace", kReplacement};
        arguments.insert(arguments.begin() + 1, run.options.begin(), run.options.end());
        if (run.all && run.options.front() != "--all") {
            arguments.insert(arguments.begin() + 1, "--all");
        }
        const ProcessResult result = RunProcess(arguments, dir.Path().string());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("Файл big.html обработан."), std::string::npos) << result.out;
        EXPECT_TRUE(ReadBytes(dir / "big.html") == ReplacedIn(page, run.all));
        if (run.options.size() == 2) {
            ASSERT_EQ(RunProcess({kTool, "restore", "undo"}, dir.Path().string()).exitCode, 0);
            EXPECT_TRUE(ReadBytes(dir / "big.html") == page);
        }
    }
}

// The text met as already replaced stops the pass at once: the page is not written at all.
TEST(BatchLargePage, APageThatNeedsNoRewriteIsLeftAsItIs) {
    TempDir dir;
    const std::string page = ReplacedIn(LargePage(), true);
    WriteBytes(dir / "big.html", page);
    WriteBytes(dir / "List.txt", ">big.html\n>\n");
    const ino_t before = InodeOf(dir / "big.html");
    const ProcessResult result = RunProcess(
        {kTool, "--all", "--find", kFind, "--replace", kReplacement}, dir.Path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("big.html"), std::string::npos) << result.out;
    EXPECT_EQ(InodeOf(dir / "big.html"), before);
    EXPECT_TRUE(ReadBytes(dir / "big.html") == page);
}

// A page of 2 GB is searched under an address-space limit of 400 MB, far below what reading it
// whole takes: the run ends as usual, the page untouched.
TEST(BatchLargePage, APageLargerThanTheMemoryLimitIsSearchedThrough) {
#if VANTREL_ADDRESS_SANITIZER || VANTREL_THREAD_SANITIZER
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
    if (!std::filesystem::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    TempDir dir;
    // Its blocks taken on disk, so that it is no page mostly of holes, which is left unread.
    if (!WritePreallocated(dir / "huge.html", off_t{2} << 30)) {
        GTEST_SKIP() << "the file system cannot take 2 GB for the page";
    }
    WriteBytes(dir / "List.txt", ">huge.html\n>\n");
    const ProcessResult result = RunProcess({"/usr/bin/prlimit", "--as=400000000", kTool, "--all",
                                             "--find", kFind, "--replace", kReplacement},
                                            dir.Path().string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("* В файле huge.html заданной строки нет!"), std::string::npos)
        << result.out;
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.html"), 2ull << 30);
#endif
}

// A backup of a streamed page saves its old content copied from the page, and a later run that
// finds that copy cut short (a stub an earlier run left) saves it whole again: each time
// `restore` puts the page back.
TEST(BatchLargePage, ABackupSavesTheOldContentWholeAndRestores) {
    TempDir dir;
    const std::string page = LargePage();
    WriteBytes(dir / "List.txt", ">big.html\n>\n");
    const std::vector<std::string> run = {kTool,    "--all", "--backup",  "undo",
                                          "--find", kFind,   "--replace", kReplacement};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(dir / "big.html", page);
        const ProcessResult result = RunProcess(run, dir.Path().string());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(ReadBytes(dir / "big.html") == ReplacedIn(page, true));
        const auto saved = std::filesystem::directory_iterator(dir / "undo/content")->path();
        EXPECT_TRUE(ReadBytes(saved) == page);
        ASSERT_EQ(RunProcess({kTool, "restore", "undo"}, dir.Path().string()).exitCode, 0);
        EXPECT_TRUE(ReadBytes(dir / "big.html") == page);
        std::filesystem::resize_file(saved, page.size() / 2);
    }
}

// A dry run streams the large page and writes nothing; it says what a dry run that reads the
// page whole says, in both modes, with a guard on the count or without.
TEST(BatchLargePage, ADryRunSaysWhatTheWholeFileDryRunSays) {
    TempDir dir;
    const std::string page = LargePage();
    WriteBytes(dir / "big.html", page);
    WriteBytes(dir / "List.txt", ">big.html\n>\n");
    const ino_t before = InodeOf(dir / "big.html");
    for (const bool all : {false, true}) {
        std::vector<std::string> arguments = {kTool, "--dry-run", "--find",
                                              kFind, "--replace", kReplacement};
        if (all) {
            arguments.insert(arguments.begin() + 1, "--all");
        }
        std::vector<std::string> whole = arguments;
        whole.insert(whole.end(), {"--expect-at-least", "1"});
        const ProcessResult streamed = RunProcess(arguments, dir.Path().string());
        const ProcessResult read = RunProcess(whole, dir.Path().string());
        ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
        EXPECT_EQ(streamed.out, read.out);
        EXPECT_EQ(streamed.err, read.err);
    }
    EXPECT_EQ(InodeOf(dir / "big.html"), before);
    EXPECT_TRUE(ReadBytes(dir / "big.html") == page);
}

// The records of a run, each line parsed, the time taken left out, and with `oneEdit` only the
// first edit's facts kept.
std::vector<nlohmann::json> RecordsOf(const std::string& out, bool oneEdit) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        record.erase("seconds");
        if (oneEdit && record.contains("edits") && record["edits"].size() > 1) {
            record["edits"].erase(1);
        }
        records.push_back(record);
    }
    return records;
}

// The records for scripts of a streamed page are those of the page read whole: sizes, outcomes,
// counts and digests, in a run, a dry run, and one the guard refuses.
TEST(BatchLargePage, TheRecordsForScriptsAreThoseOfTheWholeFile) {
    TempDir dir;
    const std::string page = LargePage();
    WriteBytes(dir / "List.txt", ">big.html\n>\n");
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--json"},
                                                    {"--json", "--all"},
                                                    {"--json", "--dry-run"},
                                                    {"--json", "--expect", "1"}}) {
        // A longer replacement, so that the sizes before and after differ.
        std::vector<std::string> arguments = {kTool, "--find", kFind, "--replace",
                                              "<title>Newer</title>"};
        arguments.insert(arguments.begin() + 1, options.begin(), options.end());
        WriteBytes(dir / "big.html", page);
        const ProcessResult streamed = RunProcess(arguments, dir.Path().string());
        const std::string streamedBytes = ReadBytes(dir / "big.html");
        WriteBytes(dir / "big.html", page);
        const ProcessResult read = RunProcess(ReadingWhole(arguments), dir.Path().string());
        EXPECT_EQ(streamed.exitCode, read.exitCode) << streamed.err;
        EXPECT_EQ(RecordsOf(streamed.out, false), RecordsOf(read.out, true)) << streamed.out;
        EXPECT_TRUE(streamedBytes == ReadBytes(dir / "big.html"));
    }
}

// A page of a gigabyte that is all holes, given a second name (so that it would be rewritten in
// place, held whole), is left as it is before it is read, with a note of its sizes, and the run
// goes on to its next page; nothing is written beside it.
TEST(BatchLargePage, APageMostlyOfHolesIsLeftAsItIsAndTheRunGoesOn) {
    TempDir dir;
    AllHoles(dir / "sparse.html", 1ull << 30);
    ASSERT_EQ(::link((dir / "sparse.html").c_str(), (dir / "again.html").c_str()), 0);
    WriteBytes(dir / "next.html", kFind);
    WriteBytes(dir / "List.txt", ">sparse.html\n>next.html\n>\n");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--all"}, {"--diff"}, {"--backup", "undo"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options.front());
        WriteBytes(dir / "next.html", kFind);
        std::vector<std::string> arguments = {kTool, "--find", kFind, "--replace", kReplacement};
        arguments.insert(arguments.begin() + 1, options.begin(), options.end());
        const ProcessResult result = RunProcess(arguments, dir.Path().string());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("* Файл sparse.html не найден!\nФайл next.html обработан."),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.err.find("* Файл sparse.html пропущен: файл разрежен: в нём 1 ГБ, а на "
                                  "диске он занимает 0 Б, и его копия заполнила бы диск нулями.\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(std::filesystem::file_size(dir / "sparse.html"), 1ull << 30);
        EXPECT_EQ(ReadBytes(dir / "next.html"), kReplacement);
    }
    const std::vector<std::string> names = {"List.txt", "again.html", "next.html", "sparse.html",
                                            "undo"};
    EXPECT_EQ(Names(dir.Path()), names);
}

// `restore` puts a page back from memory, and reads no page or saved content larger than the
// tool holds whole: one that has grown past that since the run (here into a file of holes, which
// costs nothing to make) is left alone with a line saying why, however large it claims to be.
TEST(BatchLargePage, RestoreLeavesAPageOrSavedContentTooLargeToHold) {
    for (const bool savedContent : {false, true}) {
        SCOPED_TRACE(savedContent ? "the saved content" : "the page");
        TempDir dir;
        WriteBytes(dir / "a.html", kFind);
        WriteBytes(dir / "List.txt", ">a.html\n>\n");
        ASSERT_EQ(
            RunProcess({kTool, "--backup", "undo", "--find", kFind, "--replace", kReplacement},
                       dir.Path().string())
                .exitCode,
            0);
        const std::string grown =
            savedContent
                ? std::filesystem::directory_iterator(dir / "undo/content")->path().string()
                : dir / "a.html";
        std::filesystem::resize_file(grown, (128ull << 20) + 1);
        const ProcessResult restore = RunProcess({kTool, "restore", "undo"}, dir.Path().string());
        EXPECT_EQ(restore.exitCode, 1);
        EXPECT_NE(restore.err.find(savedContent ? " не читается: файл слишком велик; файл не "
                                                  "восстановлен."
                                                : "* Файл a.html не удаётся прочитать: файл "
                                                  "слишком велик; не восстановлен."),
                  std::string::npos)
            << restore.err;
    }
}

}  // namespace
