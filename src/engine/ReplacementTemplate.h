#pragma once

#include "MakeMatcher.h"
#include "PcrePattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A pattern's replacement as the user types it: $1 to $99 and ${1} for a group by its number
// ($0 the whole match), ${name} by its name, \1 to \9 as many users type them, $$ for a dollar
// and \\ for a backslash. Every other byte is itself: a $ or \ before anything else, \n, \0.
// Two digits after $ are one number: $1 followed by a digit is written ${1}0.
class ReplacementTemplate {
  public:
    // The template `text` for `pattern`'s groups: a reference to a group the pattern lacks, or a
    // ${ left open, is an error in the replacement at the byte the reference starts at.
    static std::variant<ReplacementTemplate, MatcherError> Parse(std::string_view text,
                                                                 const CompiledPattern& pattern);

    bool HasReferences() const;
    // Appends the replacement of a match; `group(n)` gives group n's bytes, none when it took no
    // part in the match (it then stands for nothing).
    template <class GroupText>
    void AppendTo(std::string& out, const GroupText& group) const {
        for (const Piece& piece : m_pieces) {
            out.append(piece.text);
            for (const std::uint32_t number : piece.groups) {
                if (const std::optional<std::string_view> bytes = group(number)) {
                    out.append(*bytes);
                    break;
                }
            }
        }
    }

  private:
    // Bytes as they are, then the first of `groups` that took part in the match (a name may be
    // several groups' under (?J)).
    struct Piece {
        std::string text;
        std::vector<std::uint32_t> groups;
    };
    std::vector<Piece> m_pieces;
};
