/*
 * Turns the text of an ignore file into compiled patterns and finds the rule that decides a path.
 * IgnoreList::Parse cuts the text into lines, trims them and hands them to IgnorePattern::Compile,
 * which breaks a pattern into pieces. IgnoreStack::Decide walks backwards from the last rule of
 * the last pushed list, and the first pattern whose Matches accepts the path decides. Matches
 * answers the common shapes itself and leaves the rest to the recursive MatchFrom. A list must be
 * popped before paths outside its folder are asked about, since its base is cut off the path
 * unchecked.
 */
#include "IgnoreRules.h"

#include <array>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsSpecial(char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// The named classes of "[[:name:]]", ASCII only, as git knows them; false for a name it does not.
bool AddClass(std::string_view name, std::bitset<256>& set) {
    using Test = bool (*)(int);
    const std::array<std::pair<std::string_view, Test>, 12> classes = {{
        {"alnum",
         [](int c) {
             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         }},
        {"alpha", [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }},
        {"blank", [](int c) { return c == ' ' || c == '\t'; }},
        {"cntrl", [](int c) { return c < ' ' || c == 0x7F; }},
        {"digit", [](int c) { return c >= '0' && c <= '9'; }},
        {"graph", [](int c) { return c > ' ' && c < 0x7F; }},
        {"lower", [](int c) { return c >= 'a' && c <= 'z'; }},
        {"print", [](int c) { return c >= ' ' && c < 0x7F; }},
        {"punct",
         [](int c) {
             return c > ' ' && c < 0x7F &&
                    !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
         }},
        // git's own notion of a blank byte, without the vertical tab and form feed.
        {"space", [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }},
        {"upper", [](int c) { return c >= 'A' && c <= 'Z'; }},
        {"xdigit",
         [](int c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         }},
    }};
    for (const auto& [known, test] : classes) {
        if (known == name) {
            // Bytes from 0x80 up join no class, but "[^[:alpha:]]" still takes them, because
            // ReadBracket flips the whole set of 256.
            for (int c = 0; c < 0x80; ++c) {
                if (test(c)) {
                    set.set(static_cast<std::size_t>(c));
                }
            }
            return true;
        }
    }
    return false;
}

// Reads the bracket expression whose "[" stands just before `at`: its set, and where the
// pattern goes on after its "]"; nothing when it is left open or names an unknown class, which
// makes the whole pattern match nothing.
std::optional<std::size_t> ReadBracket(std::string_view pattern, std::size_t at,
                                       std::bitset<256>& set) {
    // The byte at `k`, or -1 past the end.
    const auto byte = [&pattern](std::size_t k) {
        // Without the step through unsigned char, a byte 0xFF would read as -1 where char is
        // signed and pass for the end of the pattern.
        return k < pattern.size() ? static_cast<int>(static_cast<unsigned char>(pattern[k])) : -1;
    };
    std::size_t p = at;
    const bool negated = byte(p) == '!' || byte(p) == '^';
    if (negated) {
        ++p;
    }
    // The member before, which a "-" may make the start of a range; 0 where none may.
    int previous = 0;
    // The first member may be a "]", which then stands for itself.
    do {
        // An open bracket is caught here, not by the loop condition: the -1 past the end is not
        // "]", so "[abc" comes round once more and is refused.
        int c = byte(p);
        if (c < 0) {
            return std::nullopt;
        }
        if (c == '\\') {
            c = byte(++p);
            if (c < 0) {
                return std::nullopt;
            }
            set.set(static_cast<std::size_t>(c));
            previous = c;
        } else if (c == '-' && previous != 0 && byte(p + 1) >= 0 && byte(p + 1) != ']') {
            // In "[a-c]" `previous` is "a", and a to c are set. A "-" that comes first, last or
            // right after a range or class misses this branch and is a plain member. A backward
            // range such as "[z-a]" adds nothing here, though "z" is already in the set.
            int last = byte(++p);
            if (last == '\\') {
                last = byte(++p);
                if (last < 0) {
                    return std::nullopt;
                }
            }
            for (int member = previous; member <= last; ++member) {
                set.set(static_cast<std::size_t>(member));
            }
            // The end of one range cannot start another: "[a-c-e]" holds a to c, "-" and "e".
            previous = 0;
        } else if (c == '[' && byte(p + 1) == ':') {
            const std::size_t nameStart = p + 2;
            std::size_t close = nameStart;
            while (byte(close) >= 0 && byte(close) != ']') {
                ++close;
            }
            if (byte(close) < 0) {
                return std::nullopt;
            }
            // The length test keeps "[[:]" from using its single colon as both the opening and the
            // closing one.
            if (close < nameStart + 1 || pattern[close - 1] != ':') {
                // No ":]": the "[" is a member like any other, and so is what follows it.
                set.set('[');
                previous = '[';
            } else {
                if (!AddClass(pattern.substr(nameStart, close - 1 - nameStart), set)) {
                    return std::nullopt;
                }
                // In "[[:digit:]]" this is the "]" at 9; the step at the end of the loop then
                // reaches the one at 10, which closes the bracket.
                p = close;
                previous = 0;
            }
        } else {
            set.set(static_cast<std::size_t>(c));
            previous = c;
        }
        ++p;
    } while (byte(p) != ']');
    if (negated) {
        set.flip();
    }
    // Comes after the flip, which would otherwise put the slash into a negated set such as "[^a]".
    set.reset('/');
    return p + 1;
}

// Drops the trailing spaces of a line, but a last one quoted with "\"; a line that ends in a
// lone "\" keeps them all.
std::string_view TrimTrailingSpaces(std::string_view line) {
    // Start of the current run of spaces, forgotten once another byte follows: "a b  " is cut at 3
    // and gives "a b".
    std::size_t firstTrailing = std::string_view::npos;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == ' ') {
            if (firstTrailing == std::string_view::npos) {
                firstTrailing = k;
            }
            continue;
        }
        // The increment steps over the quoted byte, so a quoted space starts no run: of two spaces
        // after "a\" the first stays and the second goes.
        if (line[k] == '\\' && ++k == line.size()) {
            return line;
        }
        firstTrailing = std::string_view::npos;
    }
    return line.substr(0, firstTrailing);
}

}  // namespace

std::optional<IgnorePattern> IgnorePattern::Compile(std::string_view line) {
    IgnorePattern compiled;
    compiled.m_text = std::string(line);
    std::string_view pattern = line;
    if (pattern.starts_with('!')) {
        compiled.m_takesBack = true;
        pattern.remove_prefix(1);
    }
    if (pattern.ends_with('/')) {
        compiled.m_foldersOnly = true;
        pattern.remove_suffix(1);
    }
    // Asked after the trailing slash is gone but before the leading one is: "build/" still matches
    // at any depth, while "/build" is tied to its folder and then compared as "build".
    compiled.m_anyDepth = pattern.find('/') == std::string_view::npos;
    if (!compiled.m_anyDepth && pattern.starts_with('/')) {
        pattern.remove_prefix(1);
    }
    if (pattern.empty()) {
        return std::nullopt;
    }
    // git compares the bytes before the first wildcard of a path pattern on their own and
    // matches the rest as a pattern of its own, where a "**" that opens it counts as one that
    // follows a slash; so do we, so that the same files are left out.
    std::size_t opening = 0;
    if (!compiled.m_anyDepth) {
        while (opening < pattern.size() && !IsSpecial(pattern[opening])) {
            ++opening;
        }
    }
    auto& pieces = compiled.m_pieces;
    // Neighbouring literal bytes, quoted ones included, share one piece. A Bytes piece is made
    // together with its first byte, so it is never empty and MatchFrom may read bytes[0].
    const auto addByte = [&pieces](char c) {
        if (pieces.empty() || pieces.back().kind != Kind::Bytes) {
            pieces.push_back({Kind::Bytes, {}, 0});
        }
        pieces.back().bytes += c;
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 == pattern.size()) {
                // The pattern is still returned and becomes a rule; the flag makes Matches refuse
                // before it looks at the pieces gathered so far, which are just the start of a
                // pattern.
                compiled.m_never = true;
                break;
            }
            addByte(pattern[i + 1]);
            i += 2;
        } else if (c == '?') {
            pieces.push_back({Kind::AnyByte, {}, 0});
            ++i;
        } else if (c == '[') {
            std::bitset<256> set;
            const auto after = ReadBracket(pattern, i + 1, set);
            if (!after) {
                compiled.m_never = true;
                break;
            }
            // The index is taken before the set is added, so it names the set pushed next.
            pieces.push_back({Kind::OneOf, {}, compiled.m_sets.size()});
            compiled.m_sets.push_back(set);
            i = *after;
        } else if (c == '*') {
            std::size_t end = i;
            while (end < pattern.size() && pattern[end] == '*') {
                ++end;
            }
            const bool twoOrMore = end - i >= 2;
            const bool afterSlash = i == opening || (i > 0 && pattern[i - 1] == '/');
            // Also the kind of a longer run that fits none of the cases below: "a/b**c" works like
            // "a/b*c".
            Kind kind = Kind::InName;
            if (twoOrMore && afterSlash) {
                if (end == pattern.size()) {
                    kind = Kind::Rest;
                } else if (pattern[end] == '/') {
                    kind = Kind::Folders;
                    ++end;  // the slash is the piece's own
                } else if (pattern.substr(end, 2) == "\\/") {
                    kind = Kind::Anything;
                }
            }
            pieces.push_back({kind, {}, 0});
            i = end;
        } else {
            addByte(c);
            ++i;
        }
    }
    return compiled;
}

// Matches the pieces from `index` on against the whole of `text`. Pieces of fixed length shorten
// `text` and the loop goes on; a star that is not last tries its possible ends by calling this
// again for the next piece. The two stronger failures let a calling star give up early instead of
// trying every split.
IgnorePattern::Outcome IgnorePattern::MatchFrom(std::size_t index, std::string_view text) const {
    for (; index < m_pieces.size(); ++index) {
        const Piece& piece = m_pieces[index];
        switch (piece.kind) {
            case Kind::Bytes:
                if (text.size() < piece.bytes.size()) {
                    // A star before this piece could only hand over a still shorter text, so its
                    // further tries would fail as well.
                    return Outcome::NoMatchAtAll;
                }
                if (!text.starts_with(piece.bytes)) {
                    return Outcome::NoMatch;
                }
                text.remove_prefix(piece.bytes.size());
                break;
            case Kind::AnyByte:
            case Kind::OneOf:
                if (text.empty()) {
                    return Outcome::NoMatchAtAll;
                }
                if (text[0] == '/' ||
                    (piece.kind == Kind::OneOf &&
                     !m_sets[piece.set].test(static_cast<unsigned char>(text[0])))) {
                    return Outcome::NoMatch;
                }
                text.remove_prefix(1);
                break;
            case Kind::Rest:
                return Outcome::Match;
            case Kind::InName: {
                if (index + 1 == m_pieces.size()) {
                    return text.find('/') == std::string_view::npos ? Outcome::Match
                                                                    : Outcome::NoMatch;
                }
                // Bytes that come next need not be tried where the text does not begin with
                // them.
                const Piece& next = m_pieces[index + 1];
                const bool bytesNext = next.kind == Kind::Bytes;
                // Begins with the star taking nothing. An empty rest is not tried: Compile folds a
                // run of stars into one piece, so the next piece needs at least one byte.
                for (std::size_t k = 0; k < text.size(); ++k) {
                    if (!bytesNext || text[k] == next.bytes[0]) {
                        const Outcome outcome = MatchFrom(index + 1, text.substr(k));
                        if (outcome != Outcome::NoMatch) {
                            return outcome;
                        }
                    }
                    if (text[k] == '/') {
                        return Outcome::NoMatchInName;
                    }
                }
                return Outcome::NoMatchAtAll;
            }
            case Kind::Anything:
                for (std::size_t k = 0; k < text.size(); ++k) {
                    const Outcome outcome = MatchFrom(index + 1, text.substr(k));
                    // NoMatchInName does not end this loop, since this star can go past the slash
                    // that stopped the inner one.
                    if (outcome == Outcome::Match || outcome == Outcome::NoMatchAtAll) {
                        return outcome;
                    }
                }
                return Outcome::NoMatchAtAll;
            case Kind::Folders: {
                if (MatchFrom(index + 1, text) == Outcome::Match) {
                    return Outcome::Match;
                }
                for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
                     slash = text.find('/', slash + 1)) {
                    const Outcome outcome = MatchFrom(index + 1, text.substr(slash + 1));
                    if (outcome == Outcome::Match || outcome == Outcome::NoMatchAtAll) {
                        return outcome;
                    }
                }
                return Outcome::NoMatch;
            }
        }
    }
    return text.empty() ? Outcome::Match : Outcome::NoMatch;
}

bool IgnorePattern::Matches(std::string_view path, std::size_t nameStart, bool isFolder) const {
    if (m_never || (m_foldersOnly && !isFolder)) {
        return false;
    }
    const std::string_view text = m_anyDepth ? path.substr(nameStart) : path;
    // The commonest patterns, a name and "*.ext", without the general matcher.
    if (m_pieces.size() == 1 && m_pieces[0].kind == Kind::Bytes) {
        return text == m_pieces[0].bytes;
    }
    if (m_anyDepth && m_pieces.size() == 2 && m_pieces[0].kind == Kind::InName &&
        m_pieces[1].kind == Kind::Bytes) {
        return text.ends_with(m_pieces[1].bytes);
    }
    return MatchFrom(0, text) == Outcome::Match;
}

IgnoreList IgnoreList::Parse(std::string_view content, std::string source) {
    IgnoreList list;
    list.m_source = std::move(source);
    if (content.starts_with(kByteOrderMark)) {
        content.remove_prefix(kByteOrderMark.size());
    }
    std::size_t lineNumber = 1;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // Counted before a line can be skipped, so comments and blank lines count and a rule keeps
        // its true line number.
        const std::size_t number = lineNumber++;
        if (line.starts_with('#')) {
            continue;
        }
        // Has to come before the trimming, as a CR at the end would shield the spaces in front of
        // it.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // git reads a line as a C string: a zero byte ends it.
        line = line.substr(0, line.find('\0'));
        if (auto pattern = IgnorePattern::Compile(TrimTrailingSpaces(line))) {
            list.m_rules.push_back({std::move(*pattern), number});
        }
    }
    return list;
}

void IgnoreStack::Push(IgnoreList list, std::size_t base) {
    // An empty list leaves Depth unchanged, so a caller should note the depth before pushing and
    // not count one level for each file.
    if (!list.Empty()) {
        m_lists.push_back({std::move(list), base});
    }
}

void IgnoreStack::PopTo(std::size_t depth) {
    // Without this test a greater depth would make resize add empty levels.
    if (depth < m_lists.size()) {
        m_lists.resize(depth);
    }
}

std::optional<IgnoreStack::Decision> IgnoreStack::Decide(std::string_view path,
                                                         std::size_t nameStart,
                                                         bool isFolder) const {
    for (auto level = m_lists.rbegin(); level != m_lists.rend(); ++level) {
        // For "src/gen/a.o" with its name at 8 and a base of 4, the rules see "gen/a.o" with its
        // name at 4. The base must not exceed `nameStart`, or the subtraction wraps around.
        const std::string_view below = path.substr(level->base);
        const std::size_t name = nameStart - level->base;
        const auto& rules = level->list.Rules();
        for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
            if (rule->pattern.Matches(below, name, isFolder)) {
                // A rule that takes the path back ends the search too, so it overrides the earlier
                // rules and the shallower files.
                return Decision{&level->list, &*rule};
            }
        }
    }
    return std::nullopt;
}
