#include "TerminalText.h"

#include "HexDigits.h"

#include <unistd.h>
#include <algorithm>

namespace {

void AppendEscaped(CString& shown, unsigned char byte) {
    if (byte == '\r') {
        shown += "\\r";
    } else if (byte == '\t') {
        shown += "\\t";
    } else {
        shown += "\\x";
        shown += kHexDigits[byte >> 4];
        shown += kHexDigits[byte & 0xF];
    }
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes the UTF-8 character starting at `at` takes, or 0 when none starts there.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) {
            return 0;
        }
    }
    return length;
}

// A terminal acts on an ASCII control byte, DEL, and a C1 control character.
bool IsControl(std::string_view text, std::size_t at, std::size_t length) {
    const auto first = static_cast<unsigned char>(text[at]);
    if (length == 1) {
        return (first < 0x20 && first != '\n') || first == 0x7F;
    }
    return length == 2 && first == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// How many bytes stand at `at` as one piece: a character, or 1 for a byte that starts none; and
// whether that piece must be escaped.
std::size_t Piece(std::string_view text, std::size_t at, bool& escaped) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = byte < 0x80 ? 1 : CharacterLength(text, at);
    escaped = length == 0 || IsControl(text, at, length);
    return length == 0 ? 1 : length;
}

bool NeedsEscape(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        bool escaped = false;
        at += Piece(text, at, escaped);
        if (escaped) {
            return true;
        }
    }
    return false;
}

}  // namespace

CString EscapeForTerminal(std::string_view text) {
    CString shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool escaped = false;
        const std::size_t length = Piece(text, at, escaped);
        if (escaped) {
            for (std::size_t i = 0; i < length; ++i) {
                AppendEscaped(shown, static_cast<unsigned char>(text[at + i]));
            }
        } else {
            shown.append(text.substr(at, length));
        }
        at += length;
    }
    return shown;
}

TerminalText::TerminalText(std::FILE* stream) : m_terminal(::isatty(::fileno(stream)) == 1) {}

// A text with nothing to escape, the run's out-of-memory message among them, passes with no
// copy.
std::string_view TerminalText::Shown(std::string_view text) {
    if (!m_terminal || !NeedsEscape(text)) {
        return text;
    }
    m_shown = EscapeForTerminal(text);
    return m_shown;
}
