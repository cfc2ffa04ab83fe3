#pragma once

#include "CString.h"

#include <cstdio>
#include <string_view>

// A text written where a page's name may stand in it, as a terminal gets it: a name may hold
// bytes a terminal takes for commands (erase a line, move the cursor, set the title), so that a
// name could fake or hide what the log says. Written to a terminal, every control byte but the
// line break is shown as an escape, as `ls` shows such names to a terminal; written anywhere
// else, the text keeps its exact bytes, so that a log kept in a file or read by a program is
// the log itself.
class TerminalText {
  public:
    // Looks once whether `stream` is a terminal.
    explicit TerminalText(std::FILE* stream);

    // `text` as the stream is to get it: itself where nothing needs an escape, else its escaped
    // form, which lasts until the next call.
    std::string_view Shown(std::string_view text);

  private:
    bool m_terminal;
    CString m_shown;
};

// `text` with every control byte but the line break written as `\xHH` (`\r` and `\t` by their
// short names), the control characters U+0080 to U+009F and bytes that start no UTF-8
// character too, each byte of them.
CString EscapeForTerminal(std::string_view text);
