#include "ConsoleSink.h"
#include "FileIo.h"
#include "ReplacementRun.h"
#include "TempDir.h"
#include "TerminalText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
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

// A terminal of our own: its far end reads what the sink writes to it, byte for byte.
class Terminal {
  public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            return;
        }
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        termios raw{};
        if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
            return;
        }
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        m_stream = ::fdopen(slave, "w");
    }
    ~Terminal() {
        if (m_stream != nullptr) {
            std::fclose(m_stream);
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    std::FILE* Stream() const { return m_stream; }
    std::string ReadAll() const {
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, std::size_t(got));
        }
        return bytes;
    }

  private:
    int m_master = -1;
    std::FILE* m_stream = nullptr;
};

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

}  // namespace
