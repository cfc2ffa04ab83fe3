#include "FaultyIo.h"
#include "FileByFile.h"
#include "ListReading.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "RunTexts.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

const std::string kStart = "Начало работы программы.\n\n";
const std::string kEnd = "\nКонец работы программы.";

class ReplacementRunTest : public testing::Test {
  protected:
    ReplacementRunTest() : m_here(m_dir.Path()) {}

    RunEnd Run(RecordingSink& sink, FileIo& io, const std::string& find = "old",
               const std::string& replace = "new", CommitMode commit = CommitMode::Grouped) {
        return RunReplacement({find, replace, ReplaceMode::FirstFound}, io, sink, nullptr, commit);
    }
    RunEnd Run() { return Run(m_sink, m_io); }

    TempDir m_dir;
    CurrentDirectory m_here;
    RecordingSink m_sink;
    FileIo m_io;
};

// What every run keeps to, whatever its list: it is busy from its first event to its last, and
// a new log begins before anything is logged.
void ExpectBusyThroughout(const RecordingSink& sink) {
    ASSERT_GE(sink.events.size(), 2u);
    EXPECT_EQ(sink.events.front(), "busy");
    EXPECT_EQ(sink.events.back(), "idle");
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "busy"), 1);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "idle"), 1);
    const auto logStarted = std::find(sink.events.begin(), sink.events.end(), "log");
    const auto firstAppend = std::find(sink.events.begin(), sink.events.end(), "append");
    EXPECT_LE(logStarted, firstAppend);
}

TEST_F(ReplacementRunTest, LogsOneLinePerFileAndMovesTheBarByOpenedFiles) {
    WriteBytes("index.html", "the old page");
    WriteBytes("music.shtml", "nothing here");
    WriteBytes("List.txt", ">index.html\r\n>text.htm\r\n>music.shtml\r\n>\r\n");

    EXPECT_EQ(Run(), RunEnd::Completed);
    EXPECT_EQ(m_sink.log, kStart +
                              "Файл index.html обработан.\n"
                              "* Файл text.htm не найден!\n"
                              "* В файле music.shtml заданной строки нет!\n" +
                              kEnd);
    EXPECT_EQ(m_sink.positions, (std::vector<int>{0, 33, 66}));
    EXPECT_EQ(ReadBytes("index.html"), "the new page");
    ExpectBusyThroughout(m_sink);
    // The end comes after the end line, and only once.
    EXPECT_EQ(m_sink.events.end()[-2], "end");
}

// The log and the bar for lists of every kind: a list that cannot be read, an empty one, files
// all there, all missing, an empty path.
TEST_F(ReplacementRunTest, LogsAndProgressForEachKindOfList) {
    struct Case {
        const char* name;
        std::optional<std::string> list;  // none: no List.txt at all
        std::vector<std::string> files;   // created, each holding the text
        std::string lines;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"no list", std::nullopt, {}, "* Файллист не найден!\n", {0}},
        {"an empty list", "", {}, "", {0}},
        {"a list of the closing mark alone", ">", {}, "", {0}},
        {"every file there",
         ">a\r\n>b\r\n>c\r\n>\r\n",
         {"a", "b", "c"},
         "Файл a обработан.\nФайл b обработан.\nФайл c обработан.\n",
         {0, 33, 66, 100}},
        {"every file missing",
         ">a\r\n>b\r\n>",
         {},
         "* Файл a не найден!\n* Файл b не найден!\n",
         {0}},
        {"an empty path gives two blanks", ">>", {}, "* Файл  не найден!\n", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const CurrentDirectory here(dir.Path());
        if (c.list) {
            WriteBytes("List.txt", *c.list);
        }
        for (const std::string& file : c.files) {
            WriteBytes(file, "old");
        }
        RecordingSink sink;
        EXPECT_EQ(Run(sink, m_io), RunEnd::Completed);
        EXPECT_EQ(sink.log, kStart + c.lines + kEnd);
        EXPECT_EQ(sink.positions, c.positions);
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "end"), 1);
        ExpectBusyThroughout(sink);
    }
}

// A list long enough to be kept in a file, whose memory the run lets go of behind it, still
// names every file in its line, in order, pages found and missing alike.
TEST_F(ReplacementRunTest, ALongListNamesEveryFileInItsLine) {
    const std::string folder(60, 'f');
    std::filesystem::create_directory(folder);
    std::string list;
    std::string lines;
    for (int entry = 0; entry < 6000; ++entry) {
        const std::string path = folder + "/page" + std::to_string(entry) + ".html";
        list += ">" + path + "\r\n";
        if (entry % 700 == 0) {
            WriteBytes(path, "an old page");
            lines += "Файл " + path + " обработан.\n";
        } else {
            lines += "* Файл " + path + " не найден!\n";
        }
    }
    WriteBytes("List.txt", list + ">\r\n");
    ASSERT_GT(list.size(), ListKeeping{}.inMemoryUpTo);

    EXPECT_EQ(Run(), RunEnd::Completed);
    EXPECT_EQ(m_sink.log, kStart + lines + kEnd);
    EXPECT_EQ(ReadBytes(folder + "/page4200.html"), "an new page");
}

// A List.txt somebody else could have written is told in its line, with who and how to make it
// safe, in place of the line of a list not found; no page is touched, and the run ends.
TEST_F(ReplacementRunTest, AListOthersCouldHaveWrittenIsRefusedInItsLine) {
    struct Case {
        const char* name;
        mode_t listMode;
        mode_t folderMode;
        uid_t owner;  // 0: the running user's own
        std::string why;
    };
    const std::string folder = m_dir.Path().string();
    const std::string owned = "; закройте его для записи другим: chmod g-w,o-w List.txt";
    const Case cases[] = {
        {"writable by everybody", 0646, 0700, 0,
         "изменить его могут и другие: все пользователи" + owned},
        {"in a folder everybody may change", 0644, 0777, 0,
         "его могут подменить другим файлом: в папку " + folder +
             " на пути к нему может писать любой пользователь; держите его в своей папке, в "
             "которую, как и в папки над ней, не может писать никто другой"},
        {"in a sticky folder everybody may write", 0644, 01777, 0, ""},
        {"another user's", 0644, 0700, 4321,
         "изменить его могут и другие: пользователь 4321 (владелец); скопируйте его в свой файл "
         "и укажите копию"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) {
            continue;  // a file of another user's needs root to be made
        }
        WriteBytes("List.txt", ">a.html\r\n>");
        WriteBytes("a.html", "old");
        ::chmod("List.txt", c.listMode);
        ::chmod(".", c.folderMode);
        if (c.owner != 0) {
            ASSERT_EQ(::chown("List.txt", c.owner, c.owner), 0);
        }
        RecordingSink sink;
        EXPECT_EQ(Run(sink, m_io), RunEnd::Completed);
        ::chmod(".", 0700);
        ::unlink("List.txt");
        if (c.why.empty()) {
            EXPECT_EQ(sink.log, kStart + "Файл a.html обработан.\n" + kEnd);
            continue;
        }
        EXPECT_EQ(sink.log, kStart + std::string(run_text::kListRefused) + c.why + "\n" + kEnd);
        EXPECT_EQ(ReadBytes("a.html"), "old");
        ExpectBusyThroughout(sink);
    }
}

TEST_F(ReplacementRunTest, AMissingTextIsToldAndNothingElseHappens) {
    struct Case {
        std::string find, replace, message;
    };
    for (const Case& c : {Case{"", "", std::string(run_text::kEnterFindText)},
                          Case{"", "x", std::string(run_text::kEnterFindText)},
                          Case{"x", "", std::string(run_text::kEnterReplaceText)}}) {
        WriteBytes("List.txt", ">a.html\r\n>");
        WriteBytes("a.html", "x");
        RecordingSink sink;
        EXPECT_EQ(Run(sink, m_io, c.find, c.replace), RunEnd::MissingText);
        EXPECT_EQ(sink.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(sink.events, (std::vector<std::string>{"busy", "message", "idle"}));
        EXPECT_EQ(ReadBytes("a.html"), "x");
    }
    // Blanks and line breaks are texts like any other.
    EXPECT_EQ(Run(m_sink, m_io, " ", "\n"), RunEnd::Completed);
}

TEST_F(ReplacementRunTest, ASecondRunShowsOnlyItsOwnLines) {
    WriteBytes("List.txt", ">a\r\n>");
    Run();
    Run();
    EXPECT_EQ(m_sink.log, kStart + "* Файл a не найден!\n" + kEnd);
}

TEST_F(ReplacementRunTest, AFileErrorStopsTheRunWithoutItsEndLine) {
    WriteBytes("a.html", "old");
    WriteBytes("b.html", "old");
    WriteBytes("c.html", "old");
    WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>");
    // The second file's new content cannot be flushed to disk.
    FaultyIo io(FaultyIo::Call::Fdatasync, EIO, 2);
    EXPECT_EQ(Run(m_sink, io), RunEnd::Stopped);
    EXPECT_EQ(m_sink.log, kStart + "Файл a.html обработан.\n");
    ASSERT_EQ(m_sink.errors.size(), 1u);
    EXPECT_NE(m_sink.errors[0].find("b.html"), std::string::npos);
    EXPECT_EQ(m_sink.causes[0], RunSink::StopCause::File);
    EXPECT_EQ(ReadBytes("b.html"), "old");
    EXPECT_EQ(ReadBytes("c.html"), "old") << "no entry after the error is processed";
    EXPECT_EQ(std::count(m_sink.events.begin(), m_sink.events.end(), "end"), 0);
    // The stop is the last thing told before the run is no longer busy.
    EXPECT_EQ(m_sink.events.end()[-2], "stopped");
    ExpectBusyThroughout(m_sink);
}

// A file that holds its new content when its folder cannot be flushed has its line, so that the
// log tells what is on disk; then the run stops with the folder's error, which says the new
// content may not survive a power failure. The user, seeing the line, knows not to run the edit
// over the file again. Rewriting file by file, the run stops right after the first file.
TEST_F(ReplacementRunTest, AFolderFlushFailureAfterARewriteLogsTheFileThenStops) {
    WriteBytes("a.html", "Copyright 2020");
    WriteBytes("b.html", "Copyright 2020");
    WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>");
    FaultyIo io(FaultyIo::Call::Fsync, EIO);
    EXPECT_EQ(Run(m_sink, io, "2020", "2020-2026", CommitMode::EachFile), RunEnd::Stopped);
    EXPECT_EQ(m_sink.log, kStart + "Файл a.html обработан.\n");
    ASSERT_EQ(m_sink.errors.size(), 1u);
    EXPECT_NE(m_sink.errors[0].find("a.html"), std::string::npos);
    EXPECT_NE(m_sink.errors[0].find("питания"), std::string::npos) << m_sink.errors[0];
    EXPECT_EQ(ReadBytes("a.html"), "Copyright 2020-2026");
    EXPECT_EQ(ReadBytes("b.html"), "Copyright 2020");
    EXPECT_EQ(m_sink.positions, (std::vector<int>{0, 50}));
    EXPECT_EQ(m_sink.events.end()[-2], "stopped");
    ExpectBusyThroughout(m_sink);
}

// In a group the folder is flushed once, after every file in it has taken its new content: each
// of them has its line, and the error names the first.
TEST_F(ReplacementRunTest, AFolderFlushFailureInAGroupLogsEveryFileRewritten) {
    WriteBytes("a.html", "Copyright 2020");
    WriteBytes("b.html", "Copyright 2020");
    WriteBytes("c.html", "none");
    WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>");
    FaultyIo io(FaultyIo::Call::Fsync, EIO);
    EXPECT_EQ(Run(m_sink, io, "2020", "2020-2026"), RunEnd::Stopped);
    EXPECT_EQ(m_sink.log, kStart +
                              "Файл a.html обработан.\nФайл b.html обработан.\n"
                              "* В файле c.html заданной строки нет!\n");
    ASSERT_EQ(m_sink.errors.size(), 1u);
    EXPECT_NE(m_sink.errors[0].find("папку с файлами a.html, b.html"), std::string::npos)
        << m_sink.errors[0];
    EXPECT_EQ(ReadBytes("a.html"), "Copyright 2020-2026");
    EXPECT_EQ(ReadBytes("b.html"), "Copyright 2020-2026");
    EXPECT_EQ(m_sink.events.end()[-2], "stopped");
    ExpectBusyThroughout(m_sink);
}

}  // namespace

namespace {

// A stop asked for between pages ends the run there, in either commit mode: the pages done
// are rewritten and have their lines, the rest are untouched, and no end line follows.
TEST_F(ReplacementRunTest, AStopAskedForEndsTheRunBetweenPages) {
    for (const CommitMode commit : {CommitMode::Grouped, CommitMode::EachFile}) {
        WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>\r\n");
        for (const char* page : {"a.html", "b.html", "c.html"}) {
            WriteBytes(page, "old");
        }
        int asked = 0;
        RecordingSink sink;
        RunRequest request{.find = "old", .replace = "new"};
        request.stopRequested = [&asked] { return ++asked > 2; };
        EXPECT_EQ(RunReplacement(request, m_io, sink, nullptr, commit), RunEnd::Interrupted);
        EXPECT_EQ(sink.log, kStart + "Файл a.html обработан.\nФайл b.html обработан.\n");
        EXPECT_EQ(ReadBytes("b.html"), "new");
        EXPECT_EQ(ReadBytes("c.html"), "old");
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "end"), 0);
        EXPECT_EQ(sink.events.back(), "idle");
    }
}

}  // namespace

namespace {

// Several edits make one new version of a page: a stop at the second page's rewrite leaves it
// with its old content, never with some of the edits, and the page before it with all three.
TEST_F(ReplacementRunTest, SeveralEditsGiveAPageAllOfThemOrNone) {
    const std::string old = "<title>Old</title><meta v=1><p>(c) 2025</p>";
    const std::string edited = "<title>New</title><meta v=2><p>(c) 2026</p>";
    for (const CommitMode commit : {CommitMode::Grouped, CommitMode::EachFile}) {
        WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>\r\n");
        for (const char* page : {"a.html", "b.html", "c.html"}) {
            WriteBytes(page, old);
        }
        RecordingSink sink;
        FaultyIo io(FaultyIo::Call::Fdatasync, EIO, 2);  // the second new version's flush
        const RunRequest request{
            .find = "Old",
            .replace = "New",
            .mode = ReplaceMode::AllFound,
            .moreEdits = {{"v=1", "v=2"}, {"(c) 2025", "(c) 2026"}},
        };
        EXPECT_EQ(RunReplacement(request, io, sink, nullptr, commit), RunEnd::Stopped);
        EXPECT_EQ(sink.log, kStart + "Файл a.html обработан.\n");
        EXPECT_EQ(ReadBytes("a.html"), edited);
        EXPECT_EQ(ReadBytes("b.html"), old);
        EXPECT_EQ(ReadBytes("c.html"), old);
    }
}

}  // namespace
