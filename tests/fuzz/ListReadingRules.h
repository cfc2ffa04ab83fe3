#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The reading rules of the file list, transcribed byte by byte and with no cleverness, as the
// yardstick the list reader is fuzzed against: the whole file is taken; a UTF-8 byte-order mark
// at the very start is skipped first; the text ends at the first zero byte; the first byte is
// never examined; every later '>' closes an entry whose text is the bytes since the previous '>'
// (for the first entry, from the second byte); the path is the text less a final CR LF, or less
// a final LF alone, and a text ending in neither is kept whole; bytes after the last '>' are
// ignored.
inline std::vector<std::string> ReadListByTheRules(std::string_view bytes) {
    std::size_t begin = 0;
    if (bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
        begin = 3;
    }
    std::size_t end = begin;
    while (end < bytes.size() && bytes[end] != '\0') {
        ++end;
    }

    std::vector<std::string> paths;
    std::string text;
    for (std::size_t k = begin + 1; k < end; ++k) {
        if (bytes[k] != '>') {
            text += bytes[k];
            continue;
        }
        const std::size_t length = text.size();
        if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') {
            text.resize(length - 2);
        } else if (length >= 1 && text[length - 1] == '\n') {
            text.resize(length - 1);
        }
        paths.push_back(text);
        text.clear();
    }
    return paths;
}
