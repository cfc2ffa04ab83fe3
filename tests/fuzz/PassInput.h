#pragma once

#include "ReplaceMode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// How the pass's fuzz target reads one input, so that seeds can be written by hand:
//
//     mode byte | length of F | F | length of R | R | the text (all the rest)
//
// An even mode byte asks for first-found, an odd one for all-found. A length is one byte, 1 to
// 255; an input with a zero length, or too short for the lengths it gives, is not a case.
struct PassInput {
    ReplaceMode mode;
    std::string_view find;
    std::string_view replacement;
    std::string_view text;
};

inline std::optional<PassInput> SplitPassInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto takeText = [&rest]() -> std::optional<std::string_view> {
        if (rest.empty()) {
            return std::nullopt;
        }
        const std::size_t length = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        if (length == 0 || length > rest.size()) {
            return std::nullopt;
        }
        const std::string_view piece = rest.substr(0, length);
        rest.remove_prefix(length);
        return piece;
    };
    if (rest.empty()) {
        return std::nullopt;
    }
    const ReplaceMode mode = ModeFromFlag(static_cast<unsigned char>(rest[0]) & 1);
    rest.remove_prefix(1);
    const std::optional<std::string_view> find = takeText();
    if (!find) {
        return std::nullopt;
    }
    const std::optional<std::string_view> replacement = takeText();
    if (!replacement) {
        return std::nullopt;
    }
    return PassInput{mode, *find, *replacement, rest};
}
