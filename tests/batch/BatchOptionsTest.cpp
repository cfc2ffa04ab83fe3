// How the command line's match choices reach every pair of the run.

#include "BatchOptions.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using Kind = MatchOptions::Kind;
using LineBreaks = MatchOptions::LineBreaks;

// Puts the program's name in front, as a shell would, so that the options start at argv[1]. An
// empty result means the command line was refused, and the reason is then in error.
std::optional<BatchOptions> Parse(std::vector<std::string> arguments, CString& error) {
    arguments.insert(arguments.begin(), "vantrel-batch");
    // These pointers borrow the characters of arguments, so the insertion above has to come first:
    // growing the vector later could move its strings and leave the pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    // No null pointer ends argv here, so the count alone marks its end.
    return ParseBatchOptions(static_cast<int>(argv.size()), argv.data(), error);
}

// An empty codePage is what the cases below expect both without --encoding and with UTF-8 in any
// of its spellings; another name is expected just as it was typed.
MatchOptions Choices(Kind kind, LineBreaks lineBreaks, bool ignoreCase, bool wholeWord,
                     CString codePage = {}) {
    MatchOptions options;
    options.kind = kind;
    options.lineBreaks = lineBreaks;
    options.ignoreCase = ignoreCase;
    options.wholeWord = wholeWord;
    options.codePage = std::move(codePage);
    return options;
}

// Each choice, alone and together, given to two pairs: both pairs are matched the same way.
TEST(BatchOptions, EveryPairTakesTheCommandLinesChoices) {
    struct Case {
        std::vector<std::string> choices;
        MatchOptions expected;
    };
    // An empty expected value is a default MatchOptions: literal text, exact line breaks, case
    // observed, parts of words allowed. A repeated --regex is accepted, unlike a repeated
    // --line-breaks, which the next test expects to be refused.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--regex"}, Choices(Kind::Pattern, LineBreaks::Exact, false, false)},
        {{"--ignore-case"}, Choices(Kind::Literal, LineBreaks::Exact, true, false)},
        {{"--word"}, Choices(Kind::Literal, LineBreaks::Exact, false, true)},
        {{"--line-breaks", "any"}, Choices(Kind::Literal, LineBreaks::Any, false, false)},
        {{"--line-breaks=exact"}, {}},
        {{"--regex", "--regex", "--word"}, Choices(Kind::Pattern, LineBreaks::Exact, false, true)},
        {{"--line-breaks=any", "--word", "--ignore-case", "--regex"},
         Choices(Kind::Pattern, LineBreaks::Any, true, true)},
        // The pages' code page judges case and words; UTF-8, however spelt, is Unicode's.
        {{"--ignore-case", "--encoding", "windows-1251"},
         Choices(Kind::Literal, LineBreaks::Exact, true, false, "windows-1251")},
        {{"--encoding=koi8-r"}, Choices(Kind::Literal, LineBreaks::Exact, false, false, "koi8-r")},
        {{"--encoding", "UTF-8"}, {}},
        {{"--encoding", "utf8"}, {}},
        {{"--encoding", "Utf-8"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--find", "a", "--replace", "b",
                                              "--find", "c", "--replace", "d"};
        // Index 2 is the first --replace, so the choices land inside the first pair: "--find a
        // --regex --replace b --find c --replace d". Their place on the command line must not
        // limit them to one pair.
        arguments.insert(arguments.begin() + 2, c.choices.begin(), c.choices.end());
        CString error;
        const auto options = Parse(arguments, error);
        ASSERT_TRUE(options) << testing::PrintToString(c.choices) << ": " << error;
        EXPECT_EQ(options->match, c.expected) << testing::PrintToString(c.choices);
        // The first pair's choices are in match and later pairs' in moreEdits, so two pairs leave
        // one element here. The check is fatal because the next line indexes it.
        ASSERT_EQ(options->moreEdits.size(), 1u);
        EXPECT_EQ(options->moreEdits[0].options, c.expected) << testing::PrintToString(c.choices);
        // Places are kept for the first pair too, so this list is one longer than moreEdits.
        EXPECT_EQ(options->editPlaces.size(), 2u);
    }
}

TEST(BatchOptions, RefusesBadLineBreaks) {
    // Each message is looked for as a part of the error, so a case may give only the end of it.
    // Giving the option twice is refused even when both values agree.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--line-breaks", "crlf"}, "параметру --line-breaks нужно any или exact, а не «crlf»"},
        {{"--line-breaks=ANY"}, "нужно any или exact, а не «ANY»"},
        {{"--line-breaks="}, "нужно any или exact, а не «»"},
        {{"--line-breaks", "any", "--line-breaks", "any"},
         "параметр --line-breaks задан больше одного раза"},
        {{"--line-breaks=any", "--line-breaks=exact"}, "задан больше одного раза"},
        {{"--find", "a", "--replace", "b", "--line-breaks"},
         "параметру --line-breaks нужно значение"},
    };
    for (const auto& [arguments, message] : cases) {
        std::vector<std::string> all = arguments;
        // The case of a missing value brings its own pair, since --line-breaks must stay the last
        // argument; a pair added after it would put "--find" where the value is looked for.
        if (all.front() != "--find") {
            all.insert(all.end(), {"--find", "a", "--replace", "b"});
        }
        CString error;
        EXPECT_FALSE(Parse(all, error)) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

// A pair of the --edits file with a line of its own is matched as that line says, the others as
// the command line says; the code page of --encoding reaches them all.
TEST(BatchOptions, EditsFilePairsKeepTheirOwnChoices) {
    TempDir dir;
    WriteBytes(dir / "edits.txt",
               "find a\nreplace b\n"
               "match regex\nfind (c)\nreplace $1\n"
               "match literal\nfind e\nreplace f\n");
    CString error;
    const auto options =
        Parse({"--ignore-case", "--encoding", "cp1251", "--edits", dir / "edits.txt"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->match, Choices(Kind::Literal, LineBreaks::Exact, true, false, "cp1251"));
    ASSERT_EQ(options->moreEdits.size(), 2u);
    // A "match" line replaces the command line's choices instead of adding to them: --ignore-case
    // is gone from this pair and the next, while the code page stays.
    EXPECT_EQ(options->moreEdits[0].options,
              Choices(Kind::Pattern, LineBreaks::Exact, false, false, "cp1251"));
    EXPECT_EQ(options->moreEdits[1].options,
              Choices(Kind::Literal, LineBreaks::Exact, false, false, "cp1251"));
    ASSERT_EQ(options->editPlaces.size(), 3u);
    // editPlaces[1] belongs to the same pair as moreEdits[0], because index 0 is the first pair's.
    EXPECT_EQ(options->editPlaces[1].find,
              "файл правок " + dir / "edits.txt" + ", строка 4: текст поиска");
    EXPECT_EQ(options->editPlaces[2].replace,
              "файл правок " + dir / "edits.txt" + ", строка 8: текст замены");
}

// A refusal names the pair and counts the bytes into its text as the user wrote them: in a
// file, with its escapes.
TEST(BatchOptions, ARefusalNamesThePairAndThePlaceAsWritten) {
    // The last two fields hold the find and replace texts as written in the file. They are empty
    // for a command-line pair, whose offsets are reported unchanged.
    const EditPlace commandLine{"текст поиска пары №2", "текст замены пары №2", {}, {}};
    const EditPlace inFile{"файл правок e.txt, строка 4: текст поиска",
                           "файл правок e.txt, строка 5: текст замены", "<p>(\\\\d+\\x09",
                           "$1\\n$9"};
    struct Case {
        // A reference, so the two places above must outlive the cases.
        const EditPlace& place;
        bool inReplacement;
        std::size_t offset;  // into the text, escapes undone
        std::string message;
    };
    // The counts 1, 11 and 21 check the Russian endings: 1 and 21 take "байте", 11 takes "байтах",
    // and 0 has wording of its own. In the file's pattern, offset 5 becomes 6 after the doubled
    // backslash, and 8 becomes 12 because \x09 adds three more bytes. In its replacement, \n is
    // two bytes for one, so 3 becomes 4.
    const std::vector<Case> cases = {
        {commandLine, false, 7,
         "текст поиска пары №2 не принят (ошибка в 7 байтах от начала): why"},
        {commandLine, true, 0, "текст замены пары №2 не принят (ошибка в самом начале): why"},
        {commandLine, false, 1, "(ошибка в 1 байте от начала)"},
        {commandLine, false, 11, "(ошибка в 11 байтах от начала)"},
        {commandLine, false, 21, "(ошибка в 21 байте от начала)"},
        // "<p>(\d+" and a tab: the pattern's backslash is written twice, the tab as \x09.
        {inFile, false, 4, "строка 4: текст поиска не принят (ошибка в 4 байтах от начала)"},
        {inFile, false, 5, "(ошибка в 6 байтах от начала)"},
        {inFile, false, 8, "(ошибка в 12 байтах от начала)"},
        {inFile, true, 3, "строка 5: текст замены не принят (ошибка в 4 байтах от начала)"},
    };
    for (const Case& c : cases) {
        const CString text = EditRefusalText(c.place, {"why", c.offset, c.inReplacement}, c.offset);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

}  // namespace
