/*
 * Feeds edits files to ParseEditsFile as strings and checks both outcomes: a good file gives its
 * find/replace pairs in file order with their escapes turned into bytes, and a bad one gives no
 * result and a message in `error` naming the line.
 */
#include "EditsFile.h"

#include <gtest/gtest.h>

namespace {

TEST(EditsFile, ReadsPairsThatHoldAnyByte) {
    // The second pair's first line ends in CR LF and the last line has no line end, yet neither
    // changes the text read.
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
    const auto edits = ParseEditsFile(file, error);
    ASSERT_TRUE(edits) << error;
    ASSERT_EQ(edits->size(), 3u);
    EXPECT_EQ((*edits)[0].find, "(c) 2025");
    EXPECT_EQ((*edits)[0].replace, "(c) 2026");
    EXPECT_EQ((*edits)[1].find, "<title>Old\nsite</title>");
    // The length is given because the zero byte would otherwise end the literal; the literal is
    // split because C++ would read the "e" of "end" as another hex digit. The parser takes just
    // two digits after \x, so "end" stays text, and the blank before the line end is kept.
    EXPECT_EQ((*edits)[1].replace, std::string("\t>lead\\ tab\0\xFF"
                                               "end ",
                                               17));
    // One blank parts the keyword from its text; the second belongs to the text.
    EXPECT_EQ((*edits)[2].find, " two blanks");
    EXPECT_EQ((*edits)[2].replace, "x");
}

TEST(EditsFile, NamesTheLineThatIsWrong) {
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
        EXPECT_FALSE(ParseEditsFile(file, error)) << file;
        EXPECT_NE(error.find(message), std::string::npos) << file << "\n" << error;
    }
}

}  // namespace
