/*
 * Feeds small edits files, held in strings, to ParseEditsFile and checks what comes back. Good
 * input must give find and replace texts with escapes resolved, in file order, along with each
 * pair's options and line numbers. Bad input must give an empty result and an error that names the
 * line. The options passed as the second argument are what a pair without a "match" line ends up
 * with, so tests that are not about options pass defaults.
 */
#include "EditsFile.h"

#include <gtest/gtest.h>

namespace {

using Kind = MatchOptions::Kind;
using LineBreaks = MatchOptions::LineBreaks;

TEST(EditsFile, ReadsPairsThatHoldAnyByte) {
    // The sample mixes a comment, an empty line, one CR LF ending and a last line with no line
    // break; none of these may leak into a text or add a pair.
    const std::string file =
        "# footer, then title\n"
        "find (c) 2025\n"
        "replace (c) 2026\n"
        "\n"
        "find <title>Old\\nsite</title>\r\n"
        "replace \\t>lead\\\\ tab\\x00\\xFFend \n"
        "find  two blanks\n"
        "replace x";
    CString error;
    const auto edits = ParseEditsFile(file, {}, error);
    // Stops the test here on failure, since the checks below dereference the result.
    ASSERT_TRUE(edits) << error;
    ASSERT_EQ(edits->size(), 3u);
    EXPECT_EQ((*edits)[0].edit.find, "(c) 2025");
    EXPECT_EQ((*edits)[0].edit.replace, "(c) 2026");
    EXPECT_EQ((*edits)[1].edit.find, "<title>Old\nsite</title>");
    // The length is given because the text holds a zero byte, which would end a plain C string: 11
    // bytes up to "tab", then \0, \xFF and the four of "end " make 17. The literal is split so
    // that the "e" of "end" is not read as a further hex digit of \xFF.
    EXPECT_EQ((*edits)[1].edit.replace, std::string("\t>lead\\ tab\0\xFF"
                                                    "end ",
                                                    17));
    // Only the first blank after the keyword separates; the second belongs to the text, as does
    // the one that ends "end " above.
    EXPECT_EQ((*edits)[2].edit.find, " two blanks");
    EXPECT_EQ((*edits)[2].edit.replace, "x");
}

TEST(EditsFile, NamesTheLineThatIsWrong) {
    // A "find" left open at the end is reported at its own line, but one followed by another
    // "find" at the second's line. A bare "find" and "find" with a blank but no text get different
    // messages.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "нет ни одной пары"},
        {"# only a comment\n", "нет ни одной пары"},
        {"find a\n", "строка 1: у последнего «find» нет своего «replace»"},
        {"replace a\n", "строка 1: перед «replace» нет своего «find»"},
        {"find a\nfind b\nreplace c\n", "строка 2: у предыдущего «find» нет своего «replace»"},
        {"find a\nreplace b\nsubstitute c\n", "строка 3: нужно «find ТЕКСТ» или «replace ТЕКСТ»"},
        {"find\nreplace b\n", "строка 1: нужно «find ТЕКСТ»"},
        {"find \nreplace b\n", "строка 1: пустой текст поиска"},
        {"find a\nreplace \\q\n", "строка 2: неизвестная последовательность"},
        {"find a\\x4\nreplace b\n", "строка 1: после \\x нужны две"},
        {"find a\\\nreplace b\n", "строка 1: неизвестная последовательность"},
    };
    for (const auto& [file, message] : cases) {
        CString error;
        EXPECT_FALSE(ParseEditsFile(file, {}, error)) << file;
        // Looks for a fragment, so the rest of the message may be reworded without breaking the
        // test.
        EXPECT_NE(error.find(message), std::string::npos) << file << "\n" << error;
    }
}

// A "match" line makes its pair's choices whole, the others' left at their defaults; a pair
// without one takes the command line's.
TEST(EditsFile, AMatchLineChoosesForItsPairAlone) {
    // Set apart from the defaults, so that a pair that inherits these choices can be told from one
    // that starts afresh.
    MatchOptions commandLine;
    commandLine.ignoreCase = true;
    commandLine.lineBreaks = LineBreaks::Any;
    MatchOptions pattern;
    pattern.kind = Kind::Pattern;
    MatchOptions everything = pattern;
    everything.ignoreCase = true;
    everything.wholeWord = true;
    everything.lineBreaks = LineBreaks::Any;
    struct Case {
        std::string choices;  // the "match" line's words
        MatchOptions expected;
    };
    // The second case has its words out of order, with a double blank, a tab and a trailing blank
    // between and after them. The last two name a default, and must still drop the command line's
    // ignoreCase and line breaks.
    const std::vector<Case> cases = {
        {"regex", pattern},
        {"word  line-breaks=any\tignore-case regex ", everything},
        {"literal", {}},
        {"line-breaks=exact", {}},
    };
    for (const Case& c : cases) {
        const std::string file = "find a\nreplace b\n# the second pair\n\nmatch " + c.choices +
                                 "\r\nfind c\nreplace d\nfind e\nreplace f\n";
        CString error;
        const auto pairs = ParseEditsFile(file, commandLine, error);
        ASSERT_TRUE(pairs) << c.choices << ": " << error;
        ASSERT_EQ(pairs->size(), 3u);
        EXPECT_EQ((*pairs)[0].edit.options, commandLine) << c.choices;
        EXPECT_EQ((*pairs)[1].edit.options, c.expected) << c.choices;
        EXPECT_EQ((*pairs)[2].edit.options, commandLine) << c.choices;
        EXPECT_EQ((*pairs)[1].findLine, 6u);
        EXPECT_EQ((*pairs)[1].replaceLine, 7u);
    }
}

TEST(EditsFile, NamesTheLineOfAMatchThatIsWrong) {
    // Repeating a choice is an error even with the same word, as in "word word". A "match" with no
    // "find" after it is reported at its own line when the file ends, here 3 although a comment
    // follows, but at the next "match" when there is one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"match regexp\nfind a\nreplace b\n",
         "строка 1: неизвестный выбор «regexp»; в строке «match» бывают literal, regex"},
        {"match line-breaks=crlf\nfind a\nreplace b\n", "строка 1: неизвестный выбор"},
        {"find a\nreplace b\nmatch\nfind c\nreplace d\n",
         "строка 3: после «match» нужен хотя бы один выбор"},
        {"match  \nfind a\nreplace b\n", "строка 1: после «match» нужен хотя бы один выбор"},
        {"match regex literal\nfind a\nreplace b\n",
         "строка 1: «literal» после «regex»: каждый выбор задаётся один раз"},
        {"match word word\nfind a\nreplace b\n", "строка 1: «word» после «word»"},
        {"match line-breaks=any line-breaks=exact\nfind a\nreplace b\n",
         "строка 1: «line-breaks=exact» после «line-breaks=any»"},
        {"find a\nmatch regex\nreplace b\n", "строка 2: у предыдущего «find» нет своего «replace»"},
        {"match regex\n\nmatch word\nfind a\nreplace b\n",
         "строка 3: у предыдущего «match» нет своего «find»"},
        {"match regex\nreplace b\n", "строка 2: перед «replace» нет своего «find»"},
        {"find a\nreplace b\nmatch regex\n# nothing after\n",
         "строка 3: у последнего «match» нет своего «find»"},
        {"matches\nfind a\nreplace b\n", "строка 1: нужно «find ТЕКСТ» или «replace ТЕКСТ»"},
    };
    for (const auto& [file, message] : cases) {
        CString error;
        EXPECT_FALSE(ParseEditsFile(file, {}, error)) << file;
        EXPECT_NE(error.find(message), std::string::npos) << file << "\n" << error;
    }
}

}  // namespace
