// The batch tool's match choices as a user gives them: --line-breaks, --regex, --ignore-case,
// --word, and a "match" line of an --edits file; a pattern that cannot be matched is refused
// before any page.

#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;

std::string Log(const std::vector<std::string>& lines) {
    std::string log = "Начало работы программы.\n\n";
    for (const std::string& line : lines) {
        log += line + "\n";
    }
    return log + "\nКонец работы программы.";
}

class BatchMatchToolTest : public testing::Test {
  protected:
    // The texts are typed in UTF-8, as on a terminal of this system.
    void SetUp() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
    void TearDown() override { ::unsetenv("LC_ALL"); }

    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, m_dir.Path().string());
    }
    // Pages a.html, b.html, ... with these contents, and the list of them.
    void MakePages(const std::vector<std::string>& pages) {
        std::string list;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".html";
            WriteBytes(m_dir / name, pages[i]);
            list += ">" + name + "\r\n";
        }
        WriteBytes(m_dir / "List.txt", list + ">\r\n");
    }
    std::string Page(char name) { return ReadBytes(m_dir / (std::string(1, name) + ".html")); }

    TempDir m_dir;
};

// A two-line text typed with LF finds the same lines in a page of CR LF and in one of LF, and
// the replacement takes each page's own line break.
TEST_F(BatchMatchToolTest, AnyLineBreakFindsCrLfAndLfPages) {
    MakePages({"<div>\r\n<p>one</p>\r\n<p>two</p>\r\n</div>\r\n",
               "<div>\n<p>one</p>\n<p>two</p>\n</div>\n"});
    const std::vector<std::string> texts = {"--find", "<p>one</p>\n<p>two</p>", "--replace",
                                            "<p>1</p>\n<p>2</p>"};
    const ProcessResult byDefault = Run(texts);
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
    EXPECT_EQ(byDefault.out,
              Log({"* В файле a.html заданной строки нет!", "Файл b.html обработан."}));
    MakePages({"<div>\r\n<p>one</p>\r\n<p>two</p>\r\n</div>\r\n",
               "<div>\n<p>one</p>\n<p>two</p>\n</div>\n"});

    std::vector<std::string> any = texts;
    any.insert(any.begin(), {"--line-breaks", "any"});
    const ProcessResult result = Run(any);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, Log({"Файл a.html обработан.", "Файл b.html обработан."}));
    EXPECT_EQ(Page('a'), "<div>\r\n<p>1</p>\r\n<p>2</p>\r\n</div>\r\n");
    EXPECT_EQ(Page('b'), "<div>\n<p>1</p>\n<p>2</p>\n</div>\n");

    // Matched lines of CR LF and of LF at once leave no way to tell the replacement's.
    MakePages({"a\r\nb\nc"});
    const ProcessResult mixed =
        Run({"--line-breaks", "any", "--find", "a\nb\nc", "--replace", "x\ny\nz"});
    EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ(mixed.out, Log({"* Файл a.html оставлен как есть: переводы строк в найденном тексте "
                              "разного вида, и неясно, какими писать замену."}));
    EXPECT_EQ(Page('a'), "a\r\nb\nc");
}

// A pattern's replacement takes its groups by $1, ${name} and \1; first mode takes the first
// match, and a pattern has no "already replaced" rule: the literal text met as its replacement
// ends the page, the same text as a pattern is replaced where it occurs.
TEST_F(BatchMatchToolTest, APatternReplacesWithItsGroups) {
    struct Case {
        std::vector<std::string> arguments;
        std::string page;
        std::string expected;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--regex", "--find", "<h1>(\\w+)</h1>", "--replace", "<h2>$1</h2>"},
         "<h1>one</h1><h1>two</h1>",
         "<h2>one</h2><h1>two</h1>",
         "Файл a.html обработан."},
        {{"--all", "--regex", "--find", "<h1>(?<word>\\w+)</h1>", "--replace", "<h2>${word}</h2>"},
         "<h1>one</h1><h1>two</h1>",
         "<h2>one</h2><h2>two</h2>",
         "Файл a.html обработан."},
        {{"--all", "--regex", "--find", "(\\d+)-(\\d+)", "--replace", "\\2-\\1 $$"},
         "1-2, 30-40",
         "2-1 $, 40-30 $",
         "Файл a.html обработан."},
        {{"--find", "2021", "--replace", "2022"},
         "© 2022, © 2021",
         "© 2022, © 2021",
         "Файл a.html не нуждается в замене."},
        {{"--regex", "--find", "2021", "--replace", "2022"},
         "© 2022, © 2021",
         "© 2022, © 2022",
         "Файл a.html обработан."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        MakePages({c.page});
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, Log({c.line}));
        EXPECT_EQ(Page('a'), c.expected);
    }
}

// A "match" line makes its pair a pattern while the pair before it stays literal, "$1" and all.
TEST_F(BatchMatchToolTest, AnEditsFileChoosesForEachPair) {
    MakePages({"<p>price $1</p><h1>Title</h1>"});
    WriteBytes(m_dir / "edits.txt",
               "find price $1\nreplace cost $1\n"
               "match regex\nfind <h1>(\\\\w+)</h1>\nreplace <h2>$1</h2>\n");
    const ProcessResult result = Run({"--edits", "edits.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Page('a'), "<p>cost $1</p><h2>Title</h2>");
}

// Case is Unicode's for UTF-8 pages and the code page's letters for a page of --encoding.
TEST_F(BatchMatchToolTest, IgnoreCaseFindsCyrillicInAnyCase) {
    struct Case {
        std::vector<std::string> arguments;
        std::string page;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--all", "--ignore-case", "--find", "наша студия", "--replace", "Студия «Север»"},
         "<h1>НАША СТУДИЯ</h1><p>Наша Студия</p>",
         "<h1>Студия «Север»</h1><p>Студия «Север»</p>"},
        {{"--all", "--ignore-case", "--regex", "--find", "наша (студия)", "--replace", "[$1]"},
         "<h1>НАША СТУДИЯ</h1>",
         "<h1>[СТУДИЯ]</h1>"},
        // НАША СТУДИЯ and Наша студия in windows-1251.
        {{"--all", "--ignore-case", "--encoding", "windows-1251", "--find", "наша студия",
          "--replace", "Ok"},
         "<h1>\xCD\xC0\xD8\xC0 \xD1\xD2\xD3\xC4\xC8\xDF</h1><p>\xCD\xE0\xF8\xE0 "
         "\xF1\xF2\xF3\xE4\xE8\xFF</p>",
         "<h1>Ok</h1><p>Ok</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        MakePages({c.page});
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, Log({"Файл a.html обработан."}));
        EXPECT_EQ(Page('a'), c.expected);
    }
}

TEST_F(BatchMatchToolTest, AWordIsFoundOnlyWhole) {
    MakePages({"cat catalog bobcat cat.", "catalog"});
    const ProcessResult result = Run({"--all", "--word", "--find", "cat", "--replace", "dog"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, Log({"Файл a.html обработан.", "* В файле b.html заданной строки нет!"}));
    EXPECT_EQ(Page('a'), "dog catalog bobcat dog.");
}

// A pattern or a replacement that cannot be read stops the tool before any page, any list or
// backup folder, naming the pair and how far into its text, as the user wrote it, the fault is.
TEST_F(BatchMatchToolTest, ABadPatternIsRefusedBeforeAnyPage) {
    const std::string page = "<p>(one</p>\r\n<p>Цена (</p>";
    MakePages({page});
    WriteBytes(m_dir / "edits.txt",
               "find one\nreplace two\n"
               "# the pattern's backslash written twice\n"
               "match regex\nfind <p>(\\\\d+\nreplace x\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--regex", "--find", "<p>(one", "--replace", "x"},
         "vantrel-batch: текст поиска не принят (ошибка в 7 байтах от начала): "},
        {{"--regex", "--find", "one", "--replace", "two", "--find", "<p>(one", "--replace", "x"},
         "vantrel-batch: текст поиска пары №2 не принят (ошибка в 7 байтах от начала): "},
        {{"--edits", "edits.txt"},
         "vantrel-batch: файл правок edits.txt, строка 5: текст поиска не принят (ошибка в 8 "
         "байтах от начала): "},
        {{"--regex", "--find", "(one)", "--replace", "<$1$2>"},
         "vantrel-batch: текст замены не принят (ошибка в 3 байтах от начала): "},
        // The converted text's place, told in the text as typed in UTF-8.
        {{"--regex", "--encoding", "windows-1251", "--find", "Цена (", "--replace", "x"},
         "vantrel-batch: текст поиска не принят (ошибка в 10 байтах от начала): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--all", "--backup", "undo", "--list", "List.txt"});
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Page('a'), page);
        EXPECT_FALSE(std::filesystem::exists(m_dir / "undo"));
    }
}

}  // namespace
