#include "IgnoreRules.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Whether the rules of one ignore file, in the folder the path is taken from, leave the path out.
bool LeftOut(const std::string& rules, const std::string& path, bool isFolder) {
    IgnoreStack stack;
    stack.Push(IgnoreList::Parse(rules, ".gitignore"), 0);
    const std::size_t slash = path.rfind('/');
    const auto decision = stack.Decide(path, slash == std::string::npos ? 0 : slash + 1, isFolder);
    return decision && decision->LeavesOut();
}

TEST(IgnoreRulesTest, MatchesAsGitReadsAGitignore) {
    struct Case {
        std::string rules;
        std::string path;
        bool isFolder;
        bool leftOut;
    };
    const std::vector<Case> cases = {
        // A name alone matches at any depth; a slash at the start or in the middle ties the
        // pattern to the file's folder.
        {"foo", "a/b/foo", false, true},
        {"/foo", "foo", false, true},
        {"/foo", "a/foo", false, false},
        {"a/b", "a/b", false, true},
        {"a/b", "x/a/b", false, false},
        // A trailing slash: folders only.
        {"foo/", "foo", false, false},
        {"foo/", "a/foo", true, true},
        {"a/b/", "a/b", true, true},
        // "*", "?" and brackets stay within a name.
        {"*.html", "a/b.html", false, true},
        {"a/*.html", "a/b/c.html", false, false},
        {"a/*", "a/b", true, true},
        {"?", "ab", false, false},
        {"x/a?c", "x/a/c", false, false},
        {"x/a[/]c", "x/a/c", false, false},
        {"[ab]", "b", false, true},
        {"[!ab]", "a", false, false},
        {"[^ab]", "c", false, true},
        {"[a-c]x", "bx", false, true},
        {"[]]", "]", false, true},
        {"[[:digit:]]x", "1x", false, true},
        {"[[:digit:]]x", "ax", false, false},
        // A bracket left open or an unknown class matches nothing, as in git.
        {"a[b", "a[b", false, false},
        {"[[:bogus:]]", "b", false, false},
        // "**" between slashes, at the start or at the end crosses folders; elsewhere it is "*".
        {"**/foo", "foo", false, true},
        {"**/foo", "a/b/foo", false, true},
        {"a/**", "a/b/c", false, true},
        {"a/**", "a", true, false},
        {"a/**/b", "a/b", false, true},
        {"a/**/b", "a/x/y/b", false, true},
        {"a/**/b", "a/xb", false, false},
        {"x/a**b", "x/a/b", false, false},
        {"x/a**b", "x/acb", false, true},
        // git matches what follows the bytes before a path pattern's first wildcard as a pattern
        // of its own: a "**" just after them counts as one after a slash.
        {"ab**/c", "abx/y/c", false, true},
        // "\" takes the next byte as it is; a lone one at the end matches nothing.
        {"\\*", "*", false, true},
        {"\\*", "a", false, false},
        {"\\#a", "#a", false, true},
        {"\\!a", "!a", false, true},
        {"foo\\", "foo\\", false, false},
        {"#a", "#a", false, false},
        // The last rule that matches decides.
        {"*.html\n!keep.html", "keep.html", false, false},
        {"!keep.html\n*.html", "keep.html", false, true},
        // Trailing spaces go unless the last is quoted; a tab stays; CR LF lines and a
        // byte-order mark are read as git reads them.
        {"foo  ", "foo", false, true},
        {"foo\\ ", "foo ", false, true},
        {"foo\\ ", "foo", false, false},
        {"foo\t", "foo", false, false},
        {"x\r\nfoo\r\n", "foo", false, true},
        {"\xEF\xBB\xBF"
         "foo",
         "foo", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LeftOut(c.rules, c.path, c.isFolder), c.leftOut)
            << testing::PrintToString(c.rules) << " " << c.path << (c.isFolder ? "/" : "");
    }
}

// A deeper file has the last word over a shallower one, and of two files of one folder the one
// pushed later; a file's anchored patterns are tied to its own folder.
TEST(IgnoreRulesTest, ADeeperOrLaterFileHasTheLastWord) {
    IgnoreStack stack;
    stack.Push(IgnoreList::Parse("*.html\n/top.txt\n", ".gitignore"), 0);
    stack.Push(IgnoreList::Parse("!keep.html\n/here.txt\n", "sub/.gitignore"), 4);
    stack.Push(IgnoreList::Parse("keep.html\n!a.html\n", "sub/.ignore"), 4);
    const auto leftOut = [&stack](const std::string& path) {
        const auto decision = stack.Decide(path, path.rfind('/') + 1, false);
        return decision && decision->LeavesOut();
    };
    EXPECT_TRUE(leftOut("sub/keep.html"));
    EXPECT_FALSE(leftOut("sub/a.html"));
    EXPECT_TRUE(leftOut("sub/b.html"));
    EXPECT_TRUE(leftOut("sub/here.txt"));
    EXPECT_FALSE(leftOut("sub/x/here.txt"));
    EXPECT_FALSE(leftOut("sub/top.txt"));
    const auto decision = stack.Decide("sub/keep.html", 4, false);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->list->Source(), "sub/.ignore");
    EXPECT_EQ(decision->rule->line, 1u);
    stack.PopTo(1);
    EXPECT_TRUE(leftOut("sub/a.html"));
}

}  // namespace
