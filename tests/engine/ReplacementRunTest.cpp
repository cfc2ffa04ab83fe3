#include "ReplacementRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FaultyIo.h"
#include "RecordingWindow.h"
#include "RunTexts.h"
#include "TempDir.h"
#include "resource.h"

namespace {

const std::string kStart = "Начало работы программы.\n\n";
const std::string kEnd = "\nКонец работы программы.";

class ReplacementRunTest : public testing::Test {
  protected:
    ReplacementRunTest() : m_here(m_dir.Path()) {
        m_window.m_strFind = "old";
        m_window.m_strReplace = "new";
    }

    RunEnd Run() { return RunReplacement(m_window, m_io); }

    TempDir m_dir;
    CurrentDirectory m_here;
    RecordingWindow m_window;
    FileIo m_io;
};

TEST_F(ReplacementRunTest, LogsOneLinePerFileAndMovesTheBarByOpenedFiles) {
    WriteBytes("index.html", "the old page");
    WriteBytes("music.shtml", "nothing here");
    WriteBytes("List.txt", ">index.html\r\n>text.htm\r\n>music.shtml\r\n>\r\n");

    EXPECT_EQ(Run(), RunEnd::Completed);
    EXPECT_EQ(m_window.m_strLog, kStart +
                                     "Файл index.html обработан.\n"
                                     "* Файл text.htm не найден!\n"
                                     "* В файле music.shtml заданной строки нет!\n" +
                                     kEnd);
    EXPECT_EQ(m_window.positions, (std::vector<int>{0, 33, 66}));
    EXPECT_EQ(ReadBytes("index.html"), "the new page");
}

TEST_F(ReplacementRunTest, TakesItsStepsInOrder) {
    WriteBytes("a.html", "old");
    WriteBytes("List.txt", ">a.html\r\n>gone.html\r\n>");
    Run();
    const std::vector<std::string> expected = {
        "disable 1004", "disable 1003", "disable 1002", "disable 1017",
        "disable 1019", "store",        "pos 0",        "load",  // the log starts afresh
        "range 0-100",  "load",                                  // the list was read
        "pos 50",       "load",         "scroll",                // a.html processed
        "scroll",                                                // gone.html: a line, no refresh
        "load",         "beep",                                  // the end line
        "scroll",       "enable 1004",  "enable 1003",  "enable 1002",
        "enable 1017",  "enable 1019"};
    EXPECT_EQ(m_window.calls, expected);
    EXPECT_EQ(m_window.shownLogs.back(), m_window.m_strLog);
}

TEST_F(ReplacementRunTest, ReachesTheFullBarWhenEveryFileOpens) {
    WriteBytes("List.txt", ">a\r\n>b\r\n>c\r\n>\r\n");
    for (const char* name : {"a", "b", "c"}) {
        WriteBytes(name, "x");
    }
    Run();
    EXPECT_EQ(m_window.positions, (std::vector<int>{0, 33, 66, 100}));
}

TEST_F(ReplacementRunTest, ReportsAMissingOrEmptyList) {
    Run();
    EXPECT_EQ(m_window.m_strLog, kStart + "* Файллист не найден!\n" + kEnd);
    EXPECT_EQ(m_window.positions, std::vector<int>{0});
    EXPECT_EQ(m_window.calls.at(m_window.calls.size() - 7), "beep");

    for (const std::string list : {"", ">"}) {
        WriteBytes("List.txt", list);
        RecordingWindow window;
        window.m_strFind = "old";
        window.m_strReplace = "new";
        EXPECT_EQ(RunReplacement(window, m_io), RunEnd::Completed);
        EXPECT_EQ(window.m_strLog, kStart + kEnd);
        EXPECT_EQ(window.positions, std::vector<int>{0});
    }
}

TEST_F(ReplacementRunTest, EveryFileMissingLeavesTheBarAtZero) {
    WriteBytes("List.txt", ">a\r\n>b\r\n>");
    Run();
    EXPECT_EQ(m_window.m_strLog, kStart + "* Файл a не найден!\n* Файл b не найден!\n" + kEnd);
    EXPECT_EQ(m_window.positions, std::vector<int>{0});
}

TEST_F(ReplacementRunTest, AnEmptyPathGivesTwoBlanks) {
    WriteBytes("List.txt", ">>");
    Run();
    EXPECT_EQ(m_window.m_strLog, kStart + "* Файл  не найден!\n" + kEnd);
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
        RecordingWindow window;
        window.m_strFind = c.find;
        window.m_strReplace = c.replace;
        window.m_strLog = "the last run's log";
        EXPECT_EQ(RunReplacement(window, m_io), RunEnd::MissingText);
        EXPECT_EQ(window.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(window.m_strLog, "the last run's log");
        EXPECT_TRUE(window.positions.empty());
        EXPECT_EQ(ReadBytes("a.html"), "x");
        EXPECT_EQ(window.calls.back(), "enable 1019");
    }
    // Blanks and line breaks are texts like any other.
    m_window.m_strFind = " ";
    m_window.m_strReplace = "\n";
    EXPECT_EQ(Run(), RunEnd::Completed);
}

TEST_F(ReplacementRunTest, ASecondRunShowsOnlyItsOwnLines) {
    WriteBytes("List.txt", ">a\r\n>");
    Run();
    Run();
    EXPECT_EQ(m_window.m_strLog, kStart + "* Файл a не найден!\n" + kEnd);
}

TEST_F(ReplacementRunTest, AFileErrorStopsTheRunWithoutItsEndLine) {
    WriteBytes("a.html", "old");
    WriteBytes("b.html", "old");
    WriteBytes("c.html", "old");
    WriteBytes("List.txt", ">a.html\r\n>b.html\r\n>c.html\r\n>");
    // The second file's new content cannot be flushed to disk.
    FaultyIo io(FaultyIo::Call::Fdatasync, EIO, 2);
    EXPECT_EQ(RunReplacement(m_window, io), RunEnd::Stopped);
    EXPECT_EQ(m_window.m_strLog, kStart + "Файл a.html обработан.\n");
    ASSERT_EQ(m_window.errors.size(), 1u);
    EXPECT_NE(m_window.errors[0].find("b.html"), std::string::npos);
    EXPECT_EQ(m_window.errorIcons[0], RunWindow::ErrorIcon::Stop);
    EXPECT_EQ(ReadBytes("b.html"), "old");
    EXPECT_EQ(ReadBytes("c.html"), "old") << "no entry after the error is processed";
    const std::vector<std::string> tail(m_window.calls.end() - 7, m_window.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"error", "scroll", "enable 1004", "enable 1003",
                                              "enable 1002", "enable 1017", "enable 1019"}));
    EXPECT_EQ(std::count(m_window.calls.begin(), m_window.calls.end(), "beep"), 0);
}

}  // namespace
