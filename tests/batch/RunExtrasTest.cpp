#include "RunExtras.h"

#include <gtest/gtest.h>

#include "RecordingSink.h"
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
        RecordingSink sink;
        FileIo io;
        EXPECT_EQ(RunReplacement({"abc", "abd", ReplaceMode::AllFound}, io, sink, observer),
                  RunEnd::Completed);
        return sink;
    };
    std::string diffs;
    RunExtras dry({.dryRun = true,
                   .showDiff = [&diffs](std::string_view diff) { diffs += diff; },
                   .findLength = 3,
                   .replacement = "abd"});
    const RecordingSink preview = run(&dry);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abc.abc");
    EXPECT_EQ(diffs,
              "--- a.html\n+++ a.html\n@@ -1,1 +1,1 @@\n-abc.abc\n\\ No newline at end of file\n"
              "+abd.abd\n\\ No newline at end of file\n");

    const RecordingSink real = run(nullptr);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abd.abd");
    EXPECT_EQ(preview.events, real.events);
    EXPECT_EQ(preview.positions, real.positions);
    EXPECT_EQ(preview.log, real.log);
}

}  // namespace
