#include "FileListBuilder.h"
#include "IgnoreRules.h"
#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// Trees and ignore files made at random from a few names, wildcards and slashes, listed with
// every hidden and binary file taken: what the list leaves out is what git's own check says is
// ignored, file by file.
TEST(IgnoreRulesTest, ListLeavesOutWhatGitIgnores) {
    const std::string git = "/usr/bin/git";
    if (!fs::exists(git)) {
        GTEST_SKIP() << "git is not installed";
    }
    TempDir dir;
    const fs::path repo = dir.Path() / "repo";
    fs::create_directory(repo);
    ASSERT_EQ(RunProcess({git, "init", "-q", "."}, repo.string()).exitCode, 0);

    const std::vector<std::string> names = {"a", "b", "ab", "ba", "a.c", "b.c"};
    const std::vector<std::string> pieces = {"a",  "b",   "ab",  "*",    "**",   "?",   "a*",
                                             "*b", "a**", "**b", "[ab]", "[!a]", "*.c", "a?"};
    const auto pick = [](std::mt19937& random, const auto& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const auto chance = [](std::mt19937& random, double p) {
        return std::bernoulli_distribution(p)(random);
    };
    const auto pattern = [&](std::mt19937& random) {
        std::string line = chance(random, 0.25) ? "!" : "";
        if (chance(random, 0.2)) {
            line += "/";
        }
        const int segments = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < segments; ++i) {
            line += (i > 0 ? "/" : "") + pick(random, pieces);
        }
        if (chance(random, 0.2)) {
            line += "/";
        }
        return line;
    };

    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        for (const auto& entry : fs::directory_iterator(repo)) {
            if (entry.path().filename() != ".git") {
                fs::remove_all(entry.path());
            }
        }
        // Folders up to three deep, each holding a file or more, so that a folder left out
        // shows in its files; ignore files in some of them.
        std::vector<std::string> folders = {""};
        for (int i = std::uniform_int_distribution<int>(0, 6)(random); i > 0; --i) {
            const std::string parent = pick(random, folders);
            const std::string folder = (parent.empty() ? "" : parent + "/") + pick(random, names);
            if (std::count(folder.begin(), folder.end(), '/') < 3 &&
                std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
        std::set<std::string> files;
        std::string rules;
        for (const std::string& folder : folders) {
            fs::create_directories(repo / folder);
            for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i) {
                const std::string file = (folder.empty() ? "" : folder + "/") + pick(random, names);
                if (std::find(folders.begin(), folders.end(), file) == folders.end()) {
                    files.insert(file);
                }
            }
            if (chance(random, folder.empty() ? 0.8 : 0.4)) {
                std::string lines;
                for (int i = std::uniform_int_distribution<int>(1, 4)(random); i > 0; --i) {
                    lines += pattern(random) + "\n";
                }
                const std::string file = (folder.empty() ? "" : folder + "/") + ".gitignore";
                files.insert(file);
                WriteBytes((repo / file).string(), lines);
                rules += file + ":\n" + lines;
            }
        }
        const std::string exclude = chance(random, 0.3) ? pattern(random) + "\n" : "";
        WriteBytes((repo / ".git/info/exclude").string(), exclude);
        rules += ".git/info/exclude:\n" + exclude;
        std::string paths;
        for (const std::string& file : files) {
            if (!file.ends_with(".gitignore")) {
                WriteBytes((repo / file).string(), "x");
            }
            paths += file + '\0';
        }
        WriteBytes((dir.Path() / "paths").string(), paths);

        // No global or system rules of the machine's, and names told apart by case.
        const ProcessResult checked =
            RunProcess({"/bin/sh", "-c",
                        "exec " + git +
                            " -c core.excludesFile=/dev/null -c core.ignoreCase=false check-ignore "
                            "--no-index --stdin -z -v -n < ../paths"},
                       repo.string());
        ASSERT_TRUE(checked.exitCode == 0 || checked.exitCode == 1) << checked.err;
        // Four fields a path: source, line, pattern, path; no pattern where none matched.
        std::set<std::string> expected;
        std::vector<std::string> fields;
        for (std::size_t start = 0, end; (end = checked.out.find('\0', start)) != std::string::npos;
             start = end + 1) {
            fields.push_back(checked.out.substr(start, end - start));
        }
        ASSERT_EQ(fields.size(), 4 * files.size()) << checked.out;
        for (std::size_t i = 0; i < fields.size(); i += 4) {
            const std::string& matched = fields[i + 2];
            if (matched.empty() || matched[0] == '!') {
                expected.insert(fields[i + 3]);
            }
        }

        CurrentDirectory inRepo(repo);
        DirectoryReader reader;
        FileIo io;
        std::vector<std::string> warnings;
        FileListBuilder builder(reader, io,
                                [&warnings](const CString& w) { warnings.push_back(w); });
        FileListRequest request{{"."}, {}, {}, true};
        request.takeHidden = true;
        const FoundFiles found = builder.Build(request);
        const std::set<std::string> listed(found.paths.begin(), found.paths.end());
        EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
        EXPECT_EQ(listed, expected) << "seed " << seed << "\n" << rules;
        if (listed != expected) {
            break;
        }
    }
}

}  // namespace
