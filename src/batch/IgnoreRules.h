#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of ignore files (.gitignore, .ignore, .git/info/exclude), read as git reads a
// .gitignore: one pattern a line; "#" starts a comment; "!" takes back what an earlier rule left
// out; a trailing "/" matches folders only; a "/" at the start or in the middle ties the pattern
// to the folder of its file, and a pattern without one matches a name at any depth; "*", "?" and
// "[...]" match within one name, "**" between slashes any number of folders; "\" takes the next
// byte as it is. Among the rules that match a path, the last decides.

// One pattern, compiled once when its file is read.
class IgnorePattern {
  public:
    // The pattern of a line whose line ending and trailing blanks are gone; nothing for one that
    // matches no path at all (empty, or "!" alone).
    static std::optional<IgnorePattern> Compile(std::string_view line);

    // Whether the pattern takes `path`, a path below the folder of the pattern's file ("a/b", no
    // slash at either end) whose last name begins at `nameStart`; `isFolder` says whether the
    // path is a folder.
    bool Matches(std::string_view path, std::size_t nameStart, bool isFolder) const;

    // Whether a match takes the path back ("!") rather than leaving it out.
    bool TakesBack() const { return m_takesBack; }
    // The line as its file gives it.
    const std::string& Text() const { return m_text; }

  private:
    enum class Outcome {
        Match,
        NoMatch,
        // The text ran out before the pattern did: no star before may help by taking more.
        NoMatchAtAll,
        // A star within one name met a slash: only a "**" before may help by taking more.
        NoMatchInName,
    };
    enum class Kind {
        Bytes,     // the bytes themselves
        AnyByte,   // "?": one byte but a slash
        OneOf,     // "[...]": one byte of a set, never a slash
        InName,    // "*": any bytes but a slash
        Anything,  // "**" followed by an escaped slash: any bytes, slashes too
        Folders,   // "**/": no folder, or any number of them
        Rest,      // a trailing "**": whatever is left
    };
    struct Piece {
        Kind kind = Kind::Bytes;
        std::string bytes;    // for Bytes
        std::size_t set = 0;  // for OneOf: its index in m_sets
    };

    Outcome MatchFrom(std::size_t piece, std::string_view text) const;

    std::string m_text;
    std::vector<Piece> m_pieces;
    std::vector<std::bitset<256>> m_sets;
    bool m_takesBack = false;
    bool m_foldersOnly = false;  // a trailing "/"
    bool m_anyDepth = false;     // no "/" but a trailing one: the name alone is matched
    bool m_never = false;        // a "[" left open, an unknown "[:class:]", a lone "\" at the end
};

// The rules of one ignore file, in its order.
class IgnoreList {
  public:
    struct Rule {
        IgnorePattern pattern;
        std::size_t line = 0;  // from 1
    };

    // The rules of `content`, the bytes of the file named `source` (as messages name it). A
    // line ends at LF, a CR before it dropped; trailing spaces are dropped unless the last is
    // quoted with "\"; a byte-order mark at the start is skipped.
    static IgnoreList Parse(std::string_view content, std::string source);

    const std::string& Source() const { return m_source; }
    const std::vector<Rule>& Rules() const { return m_rules; }
    bool Empty() const { return m_rules.empty(); }

  private:
    std::string m_source;
    std::vector<Rule> m_rules;
};

// The ignore files in force in one folder of a walk. Each file takes the paths below its own
// folder; a deeper file comes before a shallower one, and at one folder the file pushed later
// before the one pushed earlier, so that the rules of the last file pushed have the last word.
class IgnoreStack {
  public:
    // Adds the rules of a file whose folder's paths begin `base` bytes into the paths asked
    // about (0, or just past a slash).
    void Push(IgnoreList list, std::size_t base);
    std::size_t Depth() const { return m_lists.size(); }
    // Drops the files pushed since the stack was `depth` files deep.
    void PopTo(std::size_t depth);
    bool Empty() const { return m_lists.empty(); }

    // The rule that decides `path`, whose last name begins at `nameStart`: it leaves the path
    // out unless it takes it back (TakesBack). Valid until the stack next changes.
    struct Decision {
        const IgnoreList* list = nullptr;
        const IgnoreList::Rule* rule = nullptr;
        bool LeavesOut() const { return !rule->pattern.TakesBack(); }
    };
    std::optional<Decision> Decide(std::string_view path, std::size_t nameStart,
                                   bool isFolder) const;

  private:
    struct Level {
        IgnoreList list;
        std::size_t base = 0;
    };
    std::vector<Level> m_lists;
};
