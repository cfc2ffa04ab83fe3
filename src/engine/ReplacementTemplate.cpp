/*
 * Turns the replacement typed by the user into a list of pieces, each a run of literal bytes
 * followed by the group numbers of one reference. Parse scans left to right, gathering literal
 * bytes until a reference closes the piece, and checks each reference against the compiled
 * pattern. The first bad reference ends the parse with an error, so a finished template names only
 * groups the pattern has.
 */
#include "ReplacementTemplate.h"

#include <algorithm>

namespace {

using Groups = std::vector<std::uint32_t>;

bool IsDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

bool IsNameByte(char byte) {
    return byte == '_' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           IsDigit(byte);
}

// Expects digits only. The value sticks at UINT32_MAX instead of wrapping, so an overlong number
// cannot turn into a small, existing group.
std::uint32_t Number(std::string_view digits) {
    std::uint64_t number = 0;
    for (const char digit : digits) {
        number =
            std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(digit - '0'), UINT32_MAX);
    }
    return static_cast<std::uint32_t>(number);
}

// The message gives the position as a character number, while the error itself carries the byte
// offset `at`.
MatcherError Fault(std::string_view text, std::size_t at, const CompiledPattern& pattern,
                   std::string_view why) {
    CString message = "Замена не читается (позиция ";
    message.append(std::to_string(CharacterNumber(text, at, pattern.Utf())))
        .append("): ")
        .append(why);
    return MatcherError{std::move(message), at, true};
}

// The group a reference at `at` names by `number` (digits), or why it names none.
std::variant<Groups, MatcherError> ByNumber(std::string_view text, std::size_t at,
                                            std::string_view number,
                                            const CompiledPattern& pattern) {
    // Group 0 always passes, being the whole match.
    if (Number(number) > pattern.Groups()) {
        return Fault(text, at, pattern, "в шаблоне нет группы " + std::string(number));
    }
    return Groups{Number(number)};
}

// The groups ${inside} at `at` names, or why it names none.
std::variant<Groups, MatcherError> InBraces(std::string_view text, std::size_t at,
                                            std::string_view inside,
                                            const CompiledPattern& pattern) {
    // Digits alone make a number; ${1a} falls through to the name check, which refuses it for its
    // leading digit.
    if (!inside.empty() && std::all_of(inside.begin(), inside.end(), IsDigit)) {
        return ByNumber(text, at, inside, pattern);
    }
    if (inside.empty() || IsDigit(inside[0]) ||
        !std::all_of(inside.begin(), inside.end(), IsNameByte)) {
        return Fault(text, at, pattern, "в ${...} не номер и не имя группы");
    }
    Groups groups = pattern.GroupsNamed(inside);
    if (groups.empty()) {
        return Fault(text, at, pattern, "в шаблоне нет группы с именем " + std::string(inside));
    }
    return groups;
}

}  // namespace

std::variant<ReplacementTemplate, MatcherError> ReplacementTemplate::Parse(
    std::string_view text, const CompiledPattern& pattern) {
    ReplacementTemplate parsed;
    std::string literal;
    std::size_t at = 0;
    while (at < text.size()) {
        const char byte = text[at];
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        std::variant<Groups, MatcherError> reference;
        std::size_t end = at;
        // Tested before the references, so $$1 gives the text $1 and not a dollar followed by
        // group 1.
        if (byte == '$' && next == '$') {
            literal.push_back('$');
            at += 2;
            continue;
        }
        if (byte == '\\' && next == '\\') {
            literal.push_back('\\');
            at += 2;
            continue;
        }
        if (byte == '$' && IsDigit(next)) {
            // Takes two digits whenever they are there: $123 is group 12 and then "3", and $10
            // fails if the pattern has only one group.
            end = at + 2 < text.size() && IsDigit(text[at + 2]) ? at + 3 : at + 2;
            reference = ByNumber(text, at, text.substr(at + 1, end - at - 1), pattern);
        } else if (byte == '$' && next == '{') {
            const std::size_t close = text.find('}', at + 2);
            if (close == std::string_view::npos) {
                return Fault(text, at, pattern, "после ${ нет закрывающей }");
            }
            end = close + 1;
            reference = InBraces(text, at, text.substr(at + 2, close - at - 2), pattern);
        } else if (byte == '\\' && next >= '1' && next <= '9') {
            // One digit only, so \12 is group 1 followed by "2".
            end = at + 2;
            reference = ByNumber(text, at, text.substr(at + 1, 1), pattern);
        } else {
            literal.push_back(byte);
            ++at;
            continue;
        }
        if (MatcherError* error = std::get_if<MatcherError>(&reference)) {
            return std::move(*error);
        }
        parsed.m_pieces.push_back({std::move(literal), std::get<Groups>(std::move(reference))});
        // A moved-from string has unspecified content, so it is emptied before the next literal.
        literal.clear();
        at = end;
    }
    // "a$1b" leaves "b" to store here, without groups; an empty replacement still gets one empty
    // piece.
    if (!literal.empty() || parsed.m_pieces.empty()) {
        parsed.m_pieces.push_back({std::move(literal), {}});
    }
    return parsed;
}

bool ReplacementTemplate::HasReferences() const {
    return std::any_of(m_pieces.begin(), m_pieces.end(),
                       [](const Piece& piece) { return !piece.groups.empty(); });
}
