/*
 * Builds the whole line in memory, escaping control bytes for a terminal, then writes it out and
 * restores the caller's errno.
 */
#include "StandardErrorNote.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

void NoteOnStandardError(const CString& line) {
    const int kept = errno;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    CString text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (terminal && (byte < 0x20 || byte == 0x7f)) {
            // The escape byte, for example, comes out as the four characters \x1b.
            char escaped[8] = {};
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    text += '\n';
    // A write may take only part of the text, so the next one starts after what was taken.
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t wrote = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (wrote <= 0 && errno != EINTR) {
            break;
        }
        at += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    errno = kept;
}
