#include "FileErrorText.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "RunExtras.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <string>

namespace {

// A run of "abc" into "abd" over the current folder's list, as the batch tool makes it.
RecordingSink RunOverTheList(ReplaceMode mode, PassObserver* observer) {
    RecordingSink sink;
    FileIo io;
    EXPECT_EQ(RunReplacement({"abc", "abd", mode}, io, sink, observer), RunEnd::Completed);
    return sink;
}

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
        return RunOverTheList(ReplaceMode::AllFound, observer);
    };
    std::string diffs;
    RunExtras dry({.dryRun = true, .showDiff = [&diffs](std::string_view diff) { diffs += diff; }});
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
        return RunOverTheList(ReplaceMode::FirstFound, observer);
    };
    FileIo io;
    PreviewPages pages(io);
    std::string diffs;
    RunExtras dry({.dryRun = true, .preview = &pages, .showDiff = [&diffs](std::string_view diff) {
                       diffs += diff;
                   }});
    const RecordingSink preview = run(&dry);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abc abc abc");
    EXPECT_EQ(ReadBytes(dir / "c.html"), "abc");
    EXPECT_EQ(diffs.find("b.html"), std::string::npos) << diffs;

    const RecordingSink real = run(nullptr);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "abd abc abc");
    EXPECT_EQ(preview.log, real.log) << real.log;
    EXPECT_EQ(preview.events, real.events);
}

}  // namespace

namespace {

// A file not opened gets a note with its cause beside the log, unless it is simply not there.
TEST(RunExtras, NotesWhyAFileWasNotOpened) {
    struct Case {
        int cause;
        std::string note;
    };
    const Case cases[] = {
        {ENOENT, ""},
        {ENOTDIR, ""},
        {EIO, "* Файл a.html пропущен: ошибка ввода-вывода.\n"},
        {EACCES, "* Файл a.html пропущен: доступ запрещён.\n"},
        {EMFILE, "* Файл a.html пропущен: открыто слишком много файлов.\n"},
        {ELOOP, "* Файл a.html пропущен: " + CauseText(ELOOP) + ".\n"},
        {EISDIR, "* Файл a.html пропущен: это папка.\n"},
        {EINVAL, "* Файл a.html пропущен: это не обычный файл.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        std::string notes;
        RunExtras::Settings settings;
        settings.showNote = [&notes](std::string_view note) { notes += note; };
        RunExtras extras(std::move(settings));
        extras.OnFileNotOpened("a.html", c.cause);
        EXPECT_EQ(notes, c.note);
    }
    RunExtras quiet(RunExtras::Settings{});
    quiet.OnFileNotOpened("a.html", EIO);  // with nowhere for notes, nothing happens
}

}  // namespace

namespace {

// A page the extras would hold whole, larger than the run may hold, is left as it is with the
// line of a page not found and a note naming the most; the run goes on to its next page. A diff,
// several edits and a dry run over a page listed twice each hold it whole.
TEST(RunExtras, APageLargerThanTheRunHoldsIsLeftWithANote) {
    struct Case {
        const char* name;
        bool diff;
        bool severalEdits;
        bool dryRunTwice;
    };
    for (const Case& c :
         {Case{"diff", true, false, false}, Case{"several_edits", false, true, false},
          Case{"dry_run_of_a_page_listed_twice", false, false, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CurrentDirectory here(dir.Path());
        const std::string big = "abc" + std::string(61, 'x');
        WriteBytes(dir / "big.html", big);
        WriteBytes(dir / "small.html", "abc");
        WriteBytes(dir / "List.txt", c.dryRunTwice ? ">big.html\n>big.html\n>small.html\n>\n"
                                                   : ">big.html\n>small.html\n>\n");
        FileIo io;
        PreviewPages pages(io);
        std::string notes;
        std::string diffs;
        RunExtras::Settings settings;
        settings.dryRun = c.dryRunTwice;
        settings.preview = c.dryRunTwice ? &pages : nullptr;
        settings.showNote = [&notes](std::string_view note) { notes += note; };
        if (c.diff) {
            settings.showDiff = [&diffs](std::string_view diff) { diffs += diff; };
        }
        RunRequest request{"abc", "abd", ReplaceMode::AllFound};
        if (c.severalEdits) {
            request.moreEdits = {{"{{never}}", "q"}};
            settings.moreEdits = request.moreEdits;
        }
        request.sizes = {16, 4, big.size() - 1};
        RunExtras extras(std::move(settings));
        RecordingSink sink;
        EXPECT_EQ(RunReplacement(request, io, sink, &extras), RunEnd::Completed);
        const std::string note =
            "* Файл big.html пропущен: файл слишком велик, чтобы держать его в памяти целиком: в "
            "нём 64 Б, а целиком держится не больше 63 Б.\n";
        EXPECT_EQ(notes, c.dryRunTwice ? note + note : note);
        EXPECT_NE(sink.log.find("* Файл big.html не найден!"), std::string::npos) << sink.log;
        EXPECT_NE(sink.log.find("Файл small.html обработан."), std::string::npos) << sink.log;
        EXPECT_EQ(ReadBytes(dir / "big.html"), big);
        EXPECT_EQ(ReadBytes(dir / "small.html"), c.dryRunTwice ? "abc" : "abd");
        EXPECT_EQ(diffs.find("big.html"), std::string::npos) << diffs;
    }
}

}  // namespace
