#include "RunExtras.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "RecordingWindow.h"
#include "ReplacementRun.h"
#include "TempDir.h"

namespace {

// A dry run takes every step of the real run, with the same log and the same bar, and writes
// nothing; the real run afterwards still finds every file as it was.
TEST(RunExtras, ADryRunTakesTheRealRunsStepsWithoutWriting) {
    TempDir dir;
    CurrentDirectory here(dir.Path());
    WriteBytes(dir / "a.html", "abc.abc");
    WriteBytes(dir / "b.html", "abd");
    WriteBytes(dir / "c.html", "none");
    WriteBytes(dir / "List.txt", ">a.html\n>missing.html\n>b.html\n>c.html\n>\n");
    const auto run = [](PassObserver* observer) {
        RecordingWindow window;
        window.m_strFind = "abc";
        window.m_strReplace = "abd";
        window.m_bReplaceAll = 1;
        FileIo io;
        EXPECT_EQ(RunReplacement(window, io, observer), RunEnd::Completed);
        return window;
    };
    std::string diffs;
    RunExtras dry({.dryRun = true,
                   .showDiff = [&diffs](std::string_view diff) { diffs += diff; },
                   .findLength = 3,
                   .replacement = "abd"});
    const RecordingWindow preview = run(&dry);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abc.abc");
    EXPECT_EQ(diffs,
              "--- a.html\n+++ a.html\n@@ -1,1 +1,1 @@\n-abc.abc\n\\ No newline at end of file\n"
              "+abd.abd\n\\ No newline at end of file\n");

    const RecordingWindow real = run(nullptr);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abd.abd");
    EXPECT_EQ(preview.calls, real.calls);
    EXPECT_EQ(preview.positions, real.positions);
    EXPECT_EQ(preview.m_strLog, real.m_strLog);
}

// A file met again, under its own name or a second one, is seen in a dry run with the content
// the earlier pass would have written, so the log is the real run's; nothing is written.
TEST(RunExtras, ADryRunSeesAFileMetAgainAsTheRealRunDoes) {
    TempDir dir;
    CurrentDirectory here(dir.Path());
    WriteBytes(dir / "a.html", "abc abc abc");
    ASSERT_EQ(::link((dir / "a.html").c_str(), (dir / "b.html").c_str()), 0);
    WriteBytes(dir / "List.txt", ">a.html\n>b.html\n>./a.html\n>c.html\n>\n");
    WriteBytes(dir / "c.html", "abc");
    const auto run = [](PassObserver* observer) {
        RecordingWindow window;
        window.m_strFind = "abc";
        window.m_strReplace = "abd";
        window.m_bReplaceAll = 0;
        FileIo io;
        EXPECT_EQ(RunReplacement(window, io, observer), RunEnd::Completed);
        return window;
    };
    FileIo io;
    PreviewPages pages({"a.html", "b.html", "./a.html", "c.html"}, io);
    std::string diffs;
    RunExtras dry({.dryRun = true,
                   .preview = &pages,
                   .showDiff = [&diffs](std::string_view diff) { diffs += diff; },
                   .findLength = 3,
                   .replacement = "abd"});
    const RecordingWindow preview = run(&dry);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abc abc abc");
    EXPECT_EQ(ReadBytes(dir / "c.html"), "abc");
    EXPECT_EQ(diffs.find("b.html"), std::string::npos) << diffs;

    const RecordingWindow real = run(nullptr);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abd abc abc");
    EXPECT_EQ(preview.m_strLog, real.m_strLog) << real.m_strLog;
    EXPECT_EQ(preview.calls, real.calls);
}

}  // namespace
