#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// Bytes read as ASCII, as the markup of a page is: blanks, and letters compared without their
// case.
namespace ascii {

constexpr bool IsSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool IsAsciiLetter(char c) {
    return Lower(c) >= 'a' && Lower(c) <= 'z';
}

// `text` equals `lowerWord`, ignoring the case of ASCII letters.
inline bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
    return text.size() == lowerWord.size() &&
           std::equal(text.begin(), text.end(), lowerWord.begin(),
                      [](char a, char b) { return Lower(a) == b; });
}

// Where `lowerWord` first stands in `text` at or after `from`, ignoring the case of ASCII
// letters, or npos.
inline std::size_t FindNoCase(std::string_view text, std::string_view lowerWord, std::size_t from) {
    for (std::size_t at = from; at + lowerWord.size() <= text.size(); ++at) {
        if (EqualsNoCase(text.substr(at, lowerWord.size()), lowerWord))
            return at;
    }
    return std::string_view::npos;
}

}  // namespace ascii
