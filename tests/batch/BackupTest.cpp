/*
 * Runs the replace and restore commands inside the test process on three small pages in a
 * temporary folder, then checks the pages, the console texts, the returned codes and the manifest.
 * The fixture writes the pages and their list, Run replaces a text while keeping a backup, and
 * Restore undoes it from that backup. A FaultyIo passed to Run makes one chosen file call fail, so
 * a run can be stopped between its steps. The last test needs no files: it formats records into
 * manifest text and parses them back.
 */
#include "BackupManifest.h"
#include "BatchCommands.h"
#include "CaughtConsole.h"
#include "FaultyIo.h"
#include "FileErrorText.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <memory>

namespace {

class BackupTest : public testing::Test {
  protected:
    void SetUp() override {
        // Each page ends with its own name, so a copy put back into the wrong page would show.
        for (const char* page : {"a.html", "b.html", "c.html"}) {
            WriteBytes(m_dir / page, std::string("<title>Old</title> ") + page);
        }
        // No option names the list: the command finds List.txt in its current folder. The lone ">"
        // closes it.
        WriteBytes(m_dir / "List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>\r\n");
    }

    int Run(const std::string& find, const std::string& replace, FileIo& io,
            CaughtConsole& console) {
        // The pages and the backup folder are relative paths, so the command has to start with the
        // site as its current folder.
        CurrentDirectory here(m_dir.Path());
        BatchOptions options;
        options.find = find;
        options.replace = replace;
        options.backupFolder = m_backupFolder;
        return RunReplaceCommand(options, console.Get(), io);
    }
    // Reads "backup" whatever m_backupFolder holds, and with a plain FileIo, so a fault set up for
    // the run does not reach the restore.
    int Restore(CaughtConsole& console) {
        CurrentDirectory here(m_dir.Path());
        BatchOptions options;
        options.restoreFolder = "backup";
        FileIo io;
        return RunRestoreCommand(options, console.Get(), io);
    }

    TempDir m_dir;
    // Relative to m_dir. A test may set it before Run, but Restore does not follow it.
    std::string m_backupFolder = "backup";
};

// A run stopped by a failing rewrite has recorded every file it rewrote, and the restore puts
// them back: the file it could not rewrite is found as it was.
TEST_F(BackupTest, ARunStoppedByAnErrorCanStillBeUndone) {
    // The first rename succeeds and the second fails, so a.html is rewritten and b.html is not.
    FaultyIo failing(FaultyIo::Call::Rename, EIO, 2);
    CaughtConsole run;
    EXPECT_EQ(Run("Old", "New", failing, run), kRunStopped);
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>New</title> a.html");
    EXPECT_EQ(ReadBytes(m_dir / "b.html"), "<title>Old</title> b.html");
    std::size_t badLines = 0;
    const auto records = ParseBackupManifest(ReadBytes(m_dir / "backup/manifest"), badLines);
    ASSERT_TRUE(records);
    // Not an exact count: records are written ahead of the pages, so pages that were never
    // rewritten may have one too.
    ASSERT_GE(records->size(), 1u);
    EXPECT_EQ(records->front().listedPath, "a.html");
    EXPECT_EQ(records->front().writtenPath, std::filesystem::canonical(m_dir / "a.html"));

    CaughtConsole restore;
    // A recorded page that still has its old content is no error to the restore.
    EXPECT_EQ(Restore(restore), kRunEnded) << restore.Err();
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>Old</title> a.html");
    EXPECT_EQ(ReadBytes(m_dir / "b.html"), "<title>Old</title> b.html");
    EXPECT_NE(restore.Out().find("Файл a.html восстановлен."), std::string::npos);
}

// The saved copies and records of a group are flushed and named before any of its pages is
// replaced: when one of them fails, the pages before the one it stands for are rewritten, the
// rest are not, and the restore puts back every page rewritten.
TEST_F(BackupTest, ACopyOrRecordThatFailsStopsTheRunBeforeItsPage) {
    // In a group the copies are flushed first, then the records, then the pages.
    const struct {
        const char* what;
        FaultyIo::Call call;
        // Counted over the run's calls of that kind. Three pages take three flushes for their
        // copies, so the fourth Fdatasync is the one for the records.
        int nth;
        int rewritten;  // pages before the one that cannot be rewritten
    } cases[] = {
        {"the second copy's flush", FaultyIo::Call::Fdatasync, 2, 1},
        {"the records' flush", FaultyIo::Call::Fdatasync, 4, 0},
        {"the second copy's name", FaultyIo::Call::Link, 2, 1},
    };
    const char* pages[] = {"a.html", "b.html", "c.html"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture object, so the pages and the list are written afresh, and
        // the last case's backup is removed so that its records do not mix with the new ones.
        SetUp();
        std::filesystem::remove_all(m_dir / m_backupFolder);
        FaultyIo failing(c.call, EIO, c.nth);
        CaughtConsole run;
        EXPECT_EQ(Run("Old", "New", failing, run), kRunStopped);
        for (int i = 0; i < 3; ++i) {
            // With rewritten at 1, a.html must hold the new title and the other two the old one.
            EXPECT_EQ(ReadBytes(m_dir / pages[i]),
                      std::string(i < c.rewritten ? "<title>New</title> " : "<title>Old</title> ") +
                          pages[i])
                << pages[i];
        }
        EXPECT_NE(run.Err().find(CauseText(EIO)), std::string::npos) << run.Err();

        CaughtConsole restore;
        // This holds even for the case where no page was rewritten.
        EXPECT_EQ(Restore(restore), kRunEnded) << restore.Err();
        for (const char* page : pages) {
            EXPECT_EQ(ReadBytes(m_dir / page), std::string("<title>Old</title> ") + page);
        }
    }
}

// A second run may add to the first run's backup; restoring undoes both, the later first.
TEST_F(BackupTest, UndoesSeveralRunsLatestFirst) {
    FileIo io;
    CaughtConsole first;
    CaughtConsole second;
    // The mode of b.html is changed after this run and again after the next, so the two records
    // carry different modes and neither is the one the restore finds.
    ASSERT_EQ(Run("Old", "Mid", io, first), kRunEnded) << first.Err();
    ::chmod((m_dir / "b.html").c_str(), 0600);
    ASSERT_EQ(Run("Mid", "New", io, second), kRunEnded) << second.Err();
    ASSERT_EQ(ReadBytes(m_dir / "c.html"), "<title>New</title> c.html");
    ::chmod((m_dir / "b.html").c_str(), 0640);

    CaughtConsole restore;
    EXPECT_EQ(Restore(restore), kRunEnded) << restore.Err();
    for (const char* page : {"a.html", "b.html", "c.html"}) {
        EXPECT_EQ(ReadBytes(m_dir / page), std::string("<title>Old</title> ") + page);
    }
    struct stat status {};
    ::stat((m_dir / "b.html").c_str(), &status);
    // Undone in the other order, the page would end with 0600, the mode the second run recorded.
    EXPECT_EQ(status.st_mode & 07777, 0644u) << "the bits recorded by the first run";
    const std::string lines = restore.Out();
    // Three pages in two runs make six records, each with its own line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6) << lines;
}

TEST_F(BackupTest, RefusesAFolderHoldingAnythingElse) {
    std::filesystem::create_directory(m_dir / "backup");
    WriteBytes(m_dir / "backup/notes.txt", "mine");
    FileIo io;
    CaughtConsole run;
    EXPECT_EQ(Run("Old", "New", io, run), kBadUsage);
    EXPECT_NE(run.Err().find("notes.txt"), std::string::npos) << run.Err();
    // The refusal comes before the log's first line is written.
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>Old</title> a.html");
    EXPECT_EQ(Names(m_dir / "backup"), std::vector<std::string>{"notes.txt"});
}

// A missing folder is made with every folder above it; a file standing in the way is refused.
TEST_F(BackupTest, MakesAMissingFolderAndTheFoldersAboveIt) {
    FileIo io;
    // Neither "undo" nor "undo/2026" is there yet, and the trailing slash must do no harm.
    m_backupFolder = "undo/2026/first/";
    CaughtConsole run;
    ASSERT_EQ(Run("Old", "New", io, run), kRunEnded) << run.Err();
    std::size_t badLines = 0;
    const auto records =
        ParseBackupManifest(ReadBytes(m_dir / "undo/2026/first/manifest"), badLines);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 3u);
    struct stat status {};
    ASSERT_EQ(::stat((m_dir / "undo/2026/first/content").c_str(), &status), 0);
    // Only the owner may enter the folder of saved copies.
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    WriteBytes(m_dir / "undo/file", "mine");
    m_backupFolder = "undo/file/second";
    CaughtConsole refused;
    // The pages hold "New" by now, so this run would change them if the folder were accepted.
    EXPECT_EQ(Run("New", "Old", io, refused), kBadUsage);
    EXPECT_NE(refused.Err().find(CauseText(ENOTDIR)), std::string::npos) << refused.Err();
    EXPECT_EQ(ReadBytes(m_dir / "a.html"), "<title>New</title> a.html");
}

TEST(BackupManifest, KeepsAnyPathWholeAndDropsALineCutShort) {
    // A space, a percent sign, a line feed and a tab could each break a format of one record per
    // line.
    const BackupRecord odd{"новости/a b%20\n\tc.html", "/srv/новости/a b%20\n\tc.html", 04755,
                           std::string(64, 'a'), std::string(64, 'f')};
    const BackupRecord plain{"x.html", "/srv/x.html", 0644, std::string(64, '1'),
                             std::string(64, '2')};
    const std::string whole =
        std::string(kBackupManifestHeader) + FormatBackupRecord(odd) + FormatBackupRecord(plain);
    // One line for the header and one for each record: the line feeds inside the odd path are not
    // written as they are.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3);
    std::size_t badLines = 0;
    // Only the final line feed is cut. The plain record's text is complete, yet without its line
    // end it is dropped, and it is not counted as a bad line.
    const auto records = ParseBackupManifest(whole.substr(0, whole.size() - 1), badLines);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().listedPath, odd.listedPath);
    EXPECT_EQ(records->front().writtenPath, odd.writtenPath);
    EXPECT_EQ(records->front().permissions, odd.permissions);
    EXPECT_EQ(badLines, 0u);
    // A wrong header gives no result at all, while a bad line under the right header is counted
    // and the parse still succeeds.
    EXPECT_FALSE(ParseBackupManifest("something else\n", badLines));
    EXPECT_TRUE(ParseBackupManifest(std::string(kBackupManifestHeader) + "a b c\n", badLines));
    EXPECT_EQ(badLines, 1u);
}

}  // namespace
