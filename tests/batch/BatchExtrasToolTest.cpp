/*
 * Starts the batch tool as a separate process on a small site and checks its log, its messages on
 * standard error, its exit status and the files it leaves. The tests cover dry runs, diffs, backup
 * and restore, page encodings and the making of lists. SetUp builds the site, Replace adds the
 * usual pair of texts and passes the arguments to Run, and Run starts the tool in a given folder.
 * Tests compare whole trees through Snapshot, which includes modification times, or Contents,
 * which leaves them out.
 */
#include "FileList.h"
#include "PlantedSavedCopy.h"
#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>

namespace {

namespace fs = std::filesystem;

// The build supplies the path of the tool as a macro.
const std::string kTool = VANTREL_BATCH_PATH;
const std::string kOld = "<title>Old site</title>";
const std::string kNew = "<title>New site</title>";

// The time is kept beside the bytes so that a file rewritten with the same content still counts as
// changed.
struct FileState {
    std::string bytes;
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileState&) const = default;
};

// Every file below a folder with its bytes and modification time.
std::map<std::string, FileState> Snapshot(const fs::path& top) {
    std::map<std::string, FileState> files;
    // Paths are taken relative to the top, so trees in different places can be compared. Folders
    // have no entry of their own, so an empty one does not show.
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
            struct stat status {};
            ::stat(entry.path().c_str(), &status);
            files[fs::relative(entry.path(), top).string()] = {
                ReadBytes(entry.path().string()),
                status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
        }
    }
    return files;
}

// For trees that should hold the same bytes but were written at different moments, where the times
// in a Snapshot would differ.
std::map<std::string, std::string> Contents(const fs::path& top) {
    std::map<std::string, std::string> contents;
    for (const auto& [path, state] : Snapshot(top)) {
        contents[path] = state.bytes;
    }
    return contents;
}

class BatchExtrasToolTest : public testing::Test {
  protected:
    // A small site whose pages give every outcome of a run.
    void SetUp() override {
        fs::create_directories(m_site + "/news");
        std::string lines;
        // Twelve lines keep the two old titles of index.html well apart, so with --all its diff
        // has to describe two separate places.
        for (int i = 0; i < 12; ++i) {
            lines += "<p>line " + std::to_string(i) + "</p>\r\n";
        }
        WriteBytes(m_site + "/index.html", kOld + "\r\n" + lines + kOld + "\r\n" + lines);
        // Two occurrences on one line, and a last line without a line end, which the diff must
        // carry over as it is.
        WriteBytes(m_site + "/about.html", "<html>\n" + kOld + " " + kOld + "\n</html>");
        // The new text already stands before an old one here. With --all the page is rewritten all
        // the same.
        WriteBytes(m_site + "/done.html", kNew + "\n" + kOld + "\n");
        WriteBytes(m_site + "/plain.html", "nothing to see\n");
        // The last occurrence ends the file, with no line end after it.
        WriteBytes(m_site + "/news/2026.html", lines + kOld + "\n" + lines + lines + kOld);
        // gone.html is listed but never made, and ./index.html names index.html a second time.
        // Neither keeps a run from ending with status 0.
        WriteBytes(m_site + "/List.txt",
                   ">index.html\r\n>about.html\r\n>done.html\r\n>plain.html\r\n>gone.html\r\n"
                   ">news/2026.html\r\n>./index.html\r\n>\r\n");
    }

    ProcessResult Run(std::vector<std::string> arguments, const std::string& folder) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, folder);
    }
    // Runs in the site's folder, where List.txt is, so a path such as "../backup" lies beside the
    // site and stays out of its snapshots.
    ProcessResult Replace(std::vector<std::string> extra, bool all) {
        std::vector<std::string> arguments = {"--find", kOld, "--replace", kNew};
        if (all) {
            arguments.push_back("--all");
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments, m_site);
    }

    TempDir m_dir;
    // Built from m_dir, so it has to be declared after it.
    const std::string m_site = m_dir / "site";
};

// The same site, replacing the first occurrence in each file (false) or every one (true).
class BatchExtrasModeTest : public BatchExtrasToolTest, public testing::WithParamInterface<bool> {
  protected:
    // Hides the fixture's two-argument version, so that the test parameter alone decides whether
    // --all is passed.
    ProcessResult Replace(std::vector<std::string> extra) {
        return BatchExtrasToolTest::Replace(std::move(extra), GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, BatchExtrasModeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Puts the mode in the test's name in place of a bare index.
                             return info.param ? "AllFound" : "FirstFound";
                         });

TEST_P(BatchExtrasModeTest, ADryRunLogsAsTheRealRunAndChangesNothing) {
    // With the times included, even a dry run that wrote the same bytes back would be caught.
    const auto before = Snapshot(m_site);
    const ProcessResult dry = Replace({"--dry-run"});
    EXPECT_EQ(Snapshot(m_site), before);
    // The notice goes to standard error, which leaves standard output free to match the real run's
    // log byte for byte.
    EXPECT_EQ(dry.err, "Пробный запуск: ни один файл не изменён.\n");

    // Has to come after the dry run: it changes the pages, and both runs must start from the same
    // site.
    const ProcessResult real = Replace({});
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.exitCode, real.exitCode);
    EXPECT_NE(real.out.find("Файл index.html обработан."), std::string::npos) << real.out;
    // Without this, two runs that both did nothing would pass.
    EXPECT_NE(Snapshot(m_site), before);
}

// The diff of a run, applied by patch to a copy of the tree as it was, gives the tree the run
// leaves; a dry run shows the same diff.
TEST_P(BatchExtrasModeTest, TheDiffAppliedByPatchGivesTheRunsTree) {
    const std::string copy = m_dir / "copy";
    // Copied before either run, so patch starts from the pages the diff was made against.
    fs::copy(m_site, copy, fs::copy_options::recursive);
    const ProcessResult dry = Replace({"--dry-run", "--diff"});
    const ProcessResult real = Replace({"--diff"});
    ASSERT_EQ(real.exitCode, 0) << real.err;
    EXPECT_NE(real.err.find("--- news/2026.html\n+++ news/2026.html\n"), std::string::npos)
        << real.err;
    // The real run's standard error holds nothing but the diff, so it can be given to patch as it
    // is. The dry run adds only its notice at the end.
    EXPECT_EQ(dry.err, real.err + "Пробный запуск: ни один файл не изменён.\n");

    // The --binary option keeps patch from dropping the carriage returns of the CRLF pages, and
    // --no-backup-if-mismatch keeps it from leaving extra files that would spoil the comparison of
    // the trees.
    WriteBytes(m_dir / "run.diff", real.err);
    const ProcessResult patched = RunProcess(
        {"/bin/sh", "-c", "patch --binary -p0 --no-backup-if-mismatch < ../run.diff"}, copy);
    EXPECT_EQ(patched.exitCode, 0) << patched.out << patched.err;
    EXPECT_EQ(Contents(copy), Contents(m_site));
}

TEST_F(BatchExtrasToolTest, ARestoreGivesBackTheTreeButAFileEditedSince) {
    const auto before = Contents(m_site);
    const ProcessResult run = Replace({"--backup", "../backup"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The page now matches neither its old content nor what the run wrote, which is how the
    // restore can tell that somebody edited it.
    const std::string edited = ReadBytes(m_site + "/about.html") + "edited by hand";
    WriteBytes(m_site + "/about.html", edited);

    const ProcessResult restore = Run({"restore", "../backup"}, m_site);
    // One page left as it is makes the status 1, though the other three are restored.
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(restore.err,
              "* Файл about.html изменён после замены; оставлен как есть, не восстановлен.\n");
    // The reverse of the list's order. index.html is listed under two names but is restored once.
    EXPECT_EQ(restore.out,
              "Файл news/2026.html восстановлен.\nФайл done.html восстановлен.\n"
              "Файл index.html восстановлен.\n");
    auto expected = before;
    expected["about.html"] = edited;
    EXPECT_EQ(Contents(m_site), expected);
}

// A page caught in an in-place rewrite (its saved old content beside it) is put right before
// the restore looks at it: here back to its old content, which is what the backup holds.
TEST_F(BatchExtrasToolTest, ARestoreFirstPutsRightAPageCaughtInItsInPlaceWrite) {
    const std::string old = ReadBytes(m_site + "/about.html");
    ASSERT_EQ(Replace({"--backup", "../backup"}, true).exitCode, 0);
    // Half of the old page followed by other text is neither the old content nor the new one.
    // Without the saved copy, the restore would have to take it for an edit.
    WriteBytes(m_site + "/about.html", old.substr(0, old.size() / 2) + "half written");
    PlantSavedCopy(m_site + "/about.html", old);

    const ProcessResult restore = Run({"restore", "../backup"}, m_site);
    EXPECT_EQ(ReadBytes(m_site + "/about.html"), old);
    // The saved copy is gone once the page has been put right from it.
    EXPECT_FALSE(std::filesystem::exists(m_site + "/.about.html.vantrel-old"));
    // The recovery has already brought back the old content, so the page is reported as being in
    // its former state, not as restored.
    EXPECT_NE(restore.out.find("Файл about.html уже в прежнем виде.\n"), std::string::npos)
        << restore.out << restore.err;
}

// The restore's log is checked as the run's is: one that cannot be written stops it, told on
// standard error with status 1.
TEST_F(BatchExtrasToolTest, ARestoreWhoseLogCannotBeWrittenStops) {
    ASSERT_EQ(Replace({"--backup", "../backup"}, true).exitCode, 0);
    // The shell gets the tool's path as $0, and exec puts the tool in the shell's place, so the
    // status is the tool's own. Writes to /dev/full fail as on a full disk.
    const ProcessResult restore =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" restore ../backup >/dev/full", kTool}, m_site);
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(restore.err,
              "vantrel-batch: не удалось вывести журнал восстановления: на диске нет свободного "
              "места.\n");
}

TEST_F(BatchExtrasToolTest, FindsAndRewritesAWindows1251PageFromUtf8Texts) {
    const std::string page =
        "<title>\xCD\xE0\xF8\xE0 \xF1\xF2\xF3\xE4\xE8\xFF</title>";  // Наша студия
    WriteBytes(m_site + "/index.html", page);
    WriteBytes(m_site + "/List.txt", ">index.html\r\n>\r\n");
    // The texts are passed in UTF-8, as this source holds them, and the tool has to turn them into
    // the page's encoding before it searches.
    const auto encoded = [this](const std::string& replacement) {
        return Run({"--encoding", "windows-1251", "--find", "<title>Наша студия</title>",
                    "--replace", replacement},
                   m_site);
    };

    const auto before = Snapshot(m_site);
    // The check mark has no byte in windows-1251, so the run is refused with status 2 before the
    // log begins or a page is touched.
    const ProcessResult refused = encoded("<title>Студия ✓</title>");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("символа «✓» нет в кодировке «windows-1251»"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snapshot(m_site), before);
    const ProcessResult unknown =
        Run({"--encoding", "klingon", "--find", "a", "--replace", "b"}, m_site);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("неизвестная кодировка «klingon»"), std::string::npos);

    const ProcessResult run = encoded("<title>Студия «Север»</title>");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Начало работы программы.\n\nФайл index.html обработан.\n\n"
              "Конец работы программы.");
    // Each letter and each quotation mark is a single byte here: the opening quote is AB and the
    // closing one BB.
    EXPECT_EQ(ReadBytes(m_site + "/index.html"),
              "<title>\xD1\xF2\xF3\xE4\xE8\xFF \xAB\xD1\xE5\xE2\xE5\xF0\xBB</title>");
}

TEST_F(BatchExtrasToolTest, ListWritesTheListARunThenWorksThrough) {
    const ProcessResult shown = Run({"list", "--include", "*.html", "."}, m_site);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // Sorted by path, with the page in the subfolder among the others. List.txt does not match
    // *.html, and the lone ">" closes the list.
    EXPECT_EQ(shown.out,
              ">about.html\r\n>done.html\r\n>index.html\r\n>news/2026.html\r\n"
              ">plain.html\r\n>\r\n");
    EXPECT_EQ(shown.err, "");

    // Written over the old list, atomically, and never naming itself.
    const ProcessResult written =
        Run({"list", "--output", "List.txt", "--exclude", "*.css", "."}, m_site);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");
    // Excluding *.css removes nothing here, so the list matches the earlier one only because
    // List.txt, its own output, is left out.
    EXPECT_EQ(ReadBytes(m_site + "/List.txt"), shown.out);
    // No temporary file stays behind in the site.
    EXPECT_EQ(Names(m_site), (std::vector<std::string>{"List.txt", "about.html", "done.html",
                                                       "index.html", "news", "plain.html"}));

    // Works from the list just written: gone.html no longer appears, and index.html is named once.
    const ProcessResult run = Replace({}, true);
    EXPECT_EQ(run.out,
              "Начало работы программы.\n\nФайл about.html обработан.\n"
              "Файл done.html обработан.\nФайл index.html обработан.\n"
              "Файл news/2026.html обработан.\n* В файле plain.html заданной строки нет!\n\n"
              "Конец работы программы.");

    // What the list cannot hold is named and left out, and the status says so.
    WriteBytes(m_site + "/a>b.html", kOld);
    // In a list ">" begins an entry, so a name that contains one cannot be written there.
    const ProcessResult partial = Run({"list", "--include", "*.html", "."}, m_site);
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_EQ(partial.out, shown.out);
    EXPECT_NE(partial.err.find("a>b.html"), std::string::npos) << partial.err;
    // The closing ">" is not read as a page: five entries for five pages.
    EXPECT_EQ(ParseFileList(partial.out).size(), 5u);
}

// A link planted at the list's name is replaced by the list: the file it names, outside the
// site or not there at all, is neither written nor made.
TEST_F(BatchExtrasToolTest, ListOutputReplacesALinkAtItsName) {
    const std::string outside = m_dir / "profile";
    for (const bool targetExists : {true, false}) {
        // On the second pass this removes the file left by the first, so the link then points at
        // nothing.
        fs::remove(outside);
        if (targetExists) {
            WriteBytes(outside, "echo hello\n");
        }
        // Clears the way for the link: SetUp's list on the first pass, the list the tool wrote on
        // the second.
        fs::remove(m_site + "/List.txt");
        fs::create_symlink(outside, m_site + "/List.txt");
        const ProcessResult written = Run({"list", "--output", "List.txt", "."}, m_site);
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_FALSE(fs::is_symlink(m_site + "/List.txt"));
        EXPECT_NE(ReadBytes(m_site + "/List.txt").find(">index.html\r\n"), std::string::npos);
        // Opening the dangling link for writing would have created the file it names, which is why
        // the case without a target is tried too.
        EXPECT_EQ(fs::exists(outside), targetExists);
        if (targetExists) {
            EXPECT_EQ(ReadBytes(outside), "echo hello\n");
        }
    }
}

// In a site kept in git, list leaves out git's own files, hidden files and what .gitignore
// leaves out, and a binary file, and ends with status 0 all the same: one line counts what was
// left out, or --verbose names each path; --hidden and --no-ignore take them back.
TEST_F(BatchExtrasToolTest, ListLeavesOutWhatNobodyMeansToEdit) {
    if (!fs::exists("/usr/bin/git")) {
        GTEST_SKIP() << "git is not installed";
    }
    const std::string site = m_dir / "repo";
    fs::create_directories(site + "/node_modules/x");
    fs::create_directories(site + "/build");
    fs::create_directories(site + "/img");
    ASSERT_EQ(RunProcess({"/usr/bin/git", "init", "-q", "."}, site).exitCode, 0);
    // Makes sure that git's folder really holds files, or leaving it out would prove nothing.
    ASSERT_TRUE(fs::exists(site + "/.git/config"));
    // The order matters: the messages expected from --verbose quote each rule with its line
    // number, 1 for node_modules/ and 2 for build/.
    WriteBytes(site + "/.gitignore", "node_modules/\nbuild/\n");
    for (const char* page : {"index.html", "build/out.html", "node_modules/x/i.html"}) {
        WriteBytes(site + "/" + page, kOld);
    }
    // The length is given because the data contains zero bytes, at which a plain string
    // constructor would stop. Those bytes are what marks the file as binary to the tool.
    WriteBytes(site + "/img/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::string counted = "vantrel-batch: не вошли в список: ";
    const std::string more = "; --verbose назовёт каждый путь\n";

    const ProcessResult plain = Run({"list", "."}, site);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, ">index.html\r\n>\r\n");
    // A folder that is left out counts once, whatever it holds: the 2 for ignore rules stands for
    // build and node_modules, not for the pages in them.
    EXPECT_EQ(plain.err, counted +
                             "двоичных файлов — 1, скрытых файлов и папок — 1, папок систем "
                             "контроля версий — 1, исключённых правилами .gitignore и .ignore — 2" +
                             more);

    const ProcessResult hidden = Run({"list", "--hidden", "."}, site);
    EXPECT_EQ(hidden.exitCode, 0) << hidden.err;
    // .gitignore is now listed, but git's own folder still is not: it is counted apart from the
    // hidden files.
    EXPECT_EQ(hidden.out, ">.gitignore\r\n>index.html\r\n>\r\n");

    const ProcessResult all = Run({"list", "--no-ignore", "--hidden", "--binary", "."}, site);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out,
              ">.gitignore\r\n>build/out.html\r\n>img/logo.png\r\n>index.html\r\n"
              ">node_modules/x/i.html\r\n>\r\n");
    // Even with all three options given, the version control folder stays out and is the one thing
    // still counted.
    EXPECT_EQ(all.err, counted + "папок систем контроля версий — 1" + more);

    const ProcessResult verbose = Run({"list", "--verbose", "."}, site);
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.out, plain.out);
    std::vector<std::string> lines;
    // Takes the text up to each line feed, so "a\nb\n" gives "a" and "b". A last piece without a
    // line feed would be dropped.
    for (std::size_t start = 0, end; (end = verbose.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(verbose.err.substr(start, end - start));
    }
    // Sorted because the test asks which paths are named and not in what order the tool meets
    // them.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "vantrel-batch: папка .git — папка системы контроля версий; пропущена",
                         "vantrel-batch: папка build исключена правилом «build/» (.gitignore:2); "
                         "пропущена, --no-ignore берёт и такие",
                         "vantrel-batch: папка node_modules исключена правилом «node_modules/» "
                         "(.gitignore:1); пропущена, --no-ignore берёт и такие",
                         "vantrel-batch: файл .gitignore скрыт; пропущен, --hidden берёт и такие",
                         "vantrel-batch: файл img/logo.png похож на двоичный (в начале есть "
                         "нулевой байт); пропущен, --binary берёт и такие",
                     }));
}

}  // namespace
