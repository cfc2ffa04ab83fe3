#include "BatchCommands.h"
#include "ConsoleSink.h"
#include "FileIo.h"
#include "PlantedSavedCopy.h"
#include "ReplacementRun.h"
#include "TempDir.h"
#include "Terminal.h"
#include "TerminalText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <string>

namespace {

// What a terminal must not act on is shown as escapes; the line break, printable ASCII and
// Cyrillic stay as they are.
TEST(TerminalText, EscapesWhatATerminalActsOn) {
    struct Case {
        std::string text;
        std::string shown;
    };
    for (const Case& c : {
             Case{"Файл about.html обработан.\n", "Файл about.html обработан.\n"},
             Case{"a\x1b[2Jb\n", "a\\x1b[2Jb\n"},
             Case{"tab\there\rback\x7f", "tab\\there\\rback\\x7f"},
             Case{"c1 \xc2\x9b"
                  "31m",
                  "c1 \\xc2\\x9b31m"},  // CSI as one UTF-8 character
             Case{"nbsp \xc2\xa0 ok", "nbsp \xc2\xa0 ok"},
             Case{"lone \x9b and cut \xd0", "lone \\x9b and cut \\xd0"},
             Case{"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
         }) {
        EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.text;
    }
}

// A page whose name would erase the terminal's screen: on a terminal its line shows the escape,
// in a file the log keeps the name's exact bytes.
TEST(TerminalText, ALogLineOnATerminalShowsTheNameEscaped) {
    const std::string name = "about.html\x1b[2J\x1b[1A";
    for (const bool terminal : {true, false}) {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes(name, "old");
        WriteBytes("List.txt", ">" + name + "\n>\n");
        Terminal screen;
        std::FILE* file = std::tmpfile();
        std::FILE* out = terminal ? screen.Stream() : file;
        ASSERT_NE(out, nullptr);
        {
            ConsoleSink sink(out, file, false);
            FileIo io;
            RunReplacement({"old", "new", ReplaceMode::AllFound}, io, sink);
        }
        std::fflush(out);
        std::string shown = terminal ? screen.ReadAll() : std::string();
        if (!terminal) {
            std::rewind(file);
            for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
                shown += static_cast<char>(c);
            }
        }
        std::fclose(file);
        const std::string line = terminal ? "Файл about.html\\x1b[2J\\x1b[1A обработан.\n"
                                          : "Файл " + name + " обработан.\n";
        EXPECT_NE(shown.find(line), std::string::npos) << terminal << ": " << shown;
    }
}

// A warning names a page too: a page put back from its saved copy is told on a terminal with
// its name escaped.
TEST(TerminalText, AWarningOnATerminalShowsTheNameEscaped) {
    const std::string name = "about.html\x1b[2J";
    TempDir dir;
    CurrentDirectory here(dir.Path());
    WriteBytes(name, "old, and a rewrite cut off");
    PlantSavedCopy(name, "old");
    WriteBytes("List.txt", ">" + name + "\n>\n");
    Terminal screen;
    std::FILE* log = std::tmpfile();
    ASSERT_NE(screen.Stream(), nullptr);
    {
        ConsoleSink sink(log, screen.Stream(), false);
        FileIo io;
        RunReplacement({"old", "new", ReplaceMode::AllFound}, io, sink);
    }
    std::fclose(log);
    std::fflush(screen.Stream());
    const std::string shown = screen.ReadAll();
    EXPECT_NE(shown.find("Файл about.html\\x1b[2J возвращён"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

// The restore's lines name pages too: on a terminal with the name escaped.
TEST(TerminalText, ARestoreLineOnATerminalShowsTheNameEscaped) {
    const std::string name = "about.html\x1b]0;owned\x07";
    TempDir dir;
    CurrentDirectory here(dir.Path());
    WriteBytes(name, "old");
    WriteBytes("List.txt", ">" + name + "\n>\n");
    FileIo io;
    BatchOptions options;
    options.find = "old";
    options.replace = "new";
    options.backupFolder = "undo";
    std::FILE* log = std::tmpfile();
    ASSERT_EQ(RunReplaceCommand(options, {log, log, false}, io), kRunEnded);
    std::fclose(log);
    Terminal screen;
    ASSERT_NE(screen.Stream(), nullptr);
    BatchOptions restore;
    restore.restoreFolder = "undo";
    EXPECT_EQ(RunRestoreCommand(restore, {screen.Stream(), screen.Stream(), false}, io), kRunEnded);
    std::fflush(screen.Stream());
    EXPECT_EQ(screen.ReadAll(), "Файл about.html\\x1b]0;owned\\x07 восстановлен.\n");
}

}  // namespace
