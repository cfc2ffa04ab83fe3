#include "FileErrorText.h"
#include "FileList.h"
#include "FileListBuilder.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Folders whose path ends with a chosen name cannot be read, as a folder without permission
// cannot for anyone but the administrator, whom the tests run as.
class UnreadableFolders : public DirectoryReader {
  public:
    explicit UnreadableFolders(std::string name) : m_name(std::move(name)) {}
    // The failure is the returned error number, not errno. The slash in the comparison makes
    // "news" match "site/news" but not "site/oldnews", nor a bare "news" given as the folder to
    // walk.
    int List(const CString& folder, int fd, std::vector<CString>& names) override {
        if (folder.ends_with("/" + m_name)) {
            return EACCES;
        }
        return DirectoryReader::List(folder, fd, names);
    }

  private:
    std::string m_name;
};

class FileListBuilderTest : public testing::Test {
  protected:
    void SetUp() override {
        // Parents come before their children, because create_directory makes one level at a time.
        for (const char* folder : {"site", "site/news", "site/b", "site/img"}) {
            std::filesystem::create_directory(m_dir / folder);
        }
        for (const char* page : {"site/index.html", "site/b/z.htm", "site/news/2026.html",
                                 "site/news/draft.html", "site/style.css", "site/Z.shtml"}) {
            WriteBytes(m_dir / page, "<p>text</p>\n");
        }
        // The length of 16 keeps the zero bytes, the first of them at offset 8. Without it the
        // string would end there, and the file would hold no zero byte to mark it as binary.
        WriteBytes(m_dir / "site/img/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    }

    FoundFiles Build(FileListRequest request, DirectoryReader& reader) {
        CurrentDirectory here(m_dir.Path());
        FileIo io;
        // What is left out by choice is named among the warnings, as --verbose names it.
        FileListBuilder builder(
            reader, io, [this](const CString& warning) { m_warnings.push_back(warning); },
            [this](const LeftOut& leftOut) { m_warnings.push_back(leftOut.text); });
        return builder.Build(request);
    }
    FoundFiles Build(FileListRequest request) {
        DirectoryReader reader;
        return Build(std::move(request), reader);
    }

    TempDir m_dir;
    std::vector<std::string> m_warnings;
};

// The list, read back by the program's own reader, names the same files in the same order.
TEST_F(FileListBuilderTest, WritesAListTheReaderTakesWhole) {
    // The request holds the folders, the globs to take, the globs to leave out, and whether binary
    // files are taken too. With no glob to take, any name will do, so the PNG is listed beside the
    // pages.
    const FoundFiles found = Build({{"site"}, {}, {}, true});
    // The order is by byte value, so the capital Z comes before the small b.
    const std::vector<CString> expected = {
        "site/Z.shtml",        "site/b/z.htm",         "site/img/logo.png", "site/index.html",
        "site/news/2026.html", "site/news/draft.html", "site/style.css"};
    EXPECT_EQ(found.paths, expected);
    EXPECT_TRUE(found.complete);
    EXPECT_TRUE(m_warnings.empty());
    // Each path stands between ">" and CR LF, and a lone ">" closes the list. An empty list still
    // has to read back as a list of no files, not as a failure.
    const CString list = FormatFileList(found.paths);
    EXPECT_TRUE(list.starts_with(">site/Z.shtml\r\n>site/b/z.htm\r\n"));
    EXPECT_TRUE(list.ends_with(">site/style.css\r\n>\r\n"));
    EXPECT_EQ(ParseFileList(list), expected);
    EXPECT_EQ(ParseFileList(FormatFileList({})), std::vector<CString>{});
}

TEST_F(FileListBuilderTest, TakesTheNamesTheGlobsChoose) {
    struct Case {
        std::vector<CString> includes;
        std::vector<CString> excludes;
        std::vector<CString> paths;
    };
    // A glob must match the whole name: "*.html" takes neither Z.shtml nor z.htm. A name that both
    // lists match is left out, as draft.html is in the second case. In the last case nothing
    // limits the names, yet logo.png is missing, because binary files were not asked for.
    const std::vector<Case> cases = {
        {{"*.html"}, {}, {"index.html", "news/2026.html", "news/draft.html"}},
        {{"*.html", "*.htm", "*.shtml"},
         {"draft*"},
         {"Z.shtml", "b/z.htm", "index.html", "news/2026.html"}},
        // A glob matches the name alone, never the folders above it.
        {{"news*"}, {}, {}},
        {{}, {"*.html", "*.css"}, {"Z.shtml", "b/z.htm"}},
    };
    for (const Case& c : cases) {
        CurrentDirectory inSite(m_dir / "site");
        DirectoryReader reader;
        FileIo io;
        FileListBuilder builder(reader, io, [](const CString&) {});
        // Walking "." gives paths with no "./" before them.
        const FoundFiles found = builder.Build({{"."}, c.includes, c.excludes, false});
        EXPECT_EQ(found.paths, c.paths)
            << testing::PrintToString(c.includes) << testing::PrintToString(c.excludes);
    }
}

TEST_F(FileListBuilderTest, LeavesOutWhatTheListCannotHoldOrARunMustNotTouch) {
    WriteBytes(m_dir / "site/a>b.html", "text");
    WriteBytes(m_dir / "site/two\nlines.html", "text");
    // A hard link gives one file two names, and a run over both would edit the same content twice.
    // The name that sorts first, index.html, is kept, and second.html is left out with a warning.
    ASSERT_EQ(::link((m_dir / "site/index.html").c_str(), (m_dir / "site/second.html").c_str()), 0);
    const FoundFiles found = Build({{"site"}, {"*.html", "*.png"}, {}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"site/index.html", "site/news/2026.html",
                                                 "site/news/draft.html"}));
    EXPECT_FALSE(found.complete);
    const auto warned = [this](const std::string& piece) {
        return std::any_of(m_warnings.begin(), m_warnings.end(), [&piece](const std::string& w) {
            return w.find(piece) != std::string::npos;
        });
    };
    EXPECT_TRUE(warned("site/a>b.html")) << testing::PrintToString(m_warnings);
    // The line break in the name is shown as a backslash and an "n", which keeps the warning on
    // one line.
    EXPECT_TRUE(warned("site/two\\nlines.html")) << testing::PrintToString(m_warnings);
    EXPECT_TRUE(warned("site/img/logo.png")) << testing::PrintToString(m_warnings);
    EXPECT_TRUE(warned("site/second.html")) << testing::PrintToString(m_warnings);
    // One warning for each of the four files left out. Files that the globs pass over, such as
    // style.css, add none.
    EXPECT_EQ(m_warnings.size(), 4u);

    m_warnings.clear();
    // With binary files asked for, the same PNG is listed and the list counts as complete.
    const FoundFiles withBinary = Build({{"site"}, {"*.png"}, {}, true});
    EXPECT_EQ(withBinary.paths, std::vector<CString>{"site/img/logo.png"});
    EXPECT_TRUE(withBinary.complete);
}

TEST_F(FileListBuilderTest, AZeroByteAfterTheFirst8KbIsText) {
    // The zero byte is at offset 8192 here, just past the first 8192 bytes, so the file is text.
    // In short.html it is at offset 8191, the last byte that counts, so that file is binary and
    // left out.
    WriteBytes(m_dir / "site/long.html", std::string(8192, 'x') + std::string(1, '\0'));
    WriteBytes(m_dir / "site/short.html", std::string(8191, 'x') + std::string(1, '\0'));
    const FoundFiles found = Build({{"site"}, {"*.html"}, {"index.html"}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"site/long.html", "site/news/2026.html",
                                                 "site/news/draft.html"}));
}

TEST_F(FileListBuilderTest, ReportsAnUnreadableFolderAndWalksOn) {
    UnreadableFolders reader("news");
    const FoundFiles found = Build({{"site", "missing"}, {"*.html"}, {}, false}, reader);
    EXPECT_EQ(found.paths, std::vector<CString>{"site/index.html"});
    EXPECT_FALSE(found.complete);
    // The warnings follow the order of the walk: the folder inside "site" first, then the second
    // folder of the request. Neither failure stops the walk, and index.html is still listed.
    ASSERT_EQ(m_warnings.size(), 2u) << testing::PrintToString(m_warnings);
    EXPECT_NE(m_warnings[0].find("site/news: доступ запрещён"), std::string::npos);
    EXPECT_NE(m_warnings[1].find("missing: файл или папка не найдены"), std::string::npos);
}

// A link is taken for the file it names only inside the folders walked: one that leads out of
// them is left out with a warning, as a link to nothing is; a link to a folder is not followed.
TEST_F(FileListBuilderTest, TakesALinkToAFileOnlyInsideTheFoldersWalked) {
    // This folder lies beside "site", inside the temporary folder but outside what is walked.
    const std::string outside = m_dir / "outside";
    std::filesystem::create_directory(outside);
    WriteBytes(outside + "/far.html", "text");
    std::filesystem::create_directory_symlink(outside, m_dir / "site/linked");
    // This link leads back to the folder that holds it, so a walk that followed it would go round
    // in circles.
    std::filesystem::create_directory_symlink(m_dir / "site", m_dir / "site/loop");
    std::filesystem::create_symlink(outside + "/far.html", m_dir / "site/near.html");
    // The target is relative to the link's own folder. The link's path sorts before
    // site/news/2026.html, so the link takes the place in the list and the page itself becomes the
    // duplicate that is warned of.
    std::filesystem::create_symlink("news/2026.html", m_dir / "site/latest.html");
    const FoundFiles found = Build({{"site"}, {"*.html"}, {}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"site/index.html", "site/latest.html",
                                                 "site/news/draft.html"}));
    EXPECT_FALSE(found.complete);
    // The two links to folders are passed over without a warning.
    ASSERT_EQ(m_warnings.size(), 2u) << testing::PrintToString(m_warnings);
    EXPECT_EQ(m_warnings[0], "ссылка site/near.html ведёт к файлу " + outside +
                                 "/far.html вне просматриваемых папок; пропущена");
    EXPECT_NE(m_warnings[1].find("site/news/2026.html — тот же файл, что и site/latest.html"),
              std::string::npos)
        << m_warnings[1];
}

// A folder swapped, between its entry being looked at and its opening, for a link to a folder
// outside the site or for another folder, is not walked: nothing of what it leads to is listed.
TEST_F(FileListBuilderTest, AFolderSwappedDuringTheWalkIsNotWalked) {
    const std::string secret = m_dir / "secret";
    std::filesystem::create_directory(secret);
    WriteBytes(secret + "/shadow.html", "root only");
    for (const bool byLink : {true, false}) {
        SCOPED_TRACE(byLink ? "a link" : "another folder");
        // The warnings are compared whole below, so those of the round before must go.
        m_warnings.clear();
        // Swaps site/news at the moment the walk opens it.
        class SwapOnOpen : public FileIo {
          public:
            SwapOnOpen(std::string site, std::string secret, bool byLink)
                : m_site(std::move(site)), m_secret(std::move(secret)), m_byLink(byLink) {}
            int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
                // The swap waits for the opening of "news" as a folder, by which time the walk has
                // already seen its entry. The flag limits it to one swap, as a second rename would
                // find news.moved in the way.
                if (std::string(name) == "news" && (flags & O_DIRECTORY) != 0 && !m_swapped) {
                    m_swapped = true;
                    std::filesystem::rename(m_site + "/news", m_site + "/news.moved");
                    if (m_byLink) {
                        std::filesystem::create_directory_symlink(m_secret, m_site + "/news");
                    } else {
                        // The copy is a real folder with another identity, so refusing links is
                        // not enough to notice this swap; the folder opened has to be compared
                        // with the one seen before.
                        std::filesystem::copy(m_secret, m_site + "/news");
                    }
                }
                // The flags go on unchanged, so what the walk gets is what the system answers for
                // the folder now in place.
                return FileIo::OpenAt(folder, name, flags, mode);
            }

          private:
            std::string m_site, m_secret;
            bool m_byLink;
            bool m_swapped = false;
        } io(m_dir / "site", secret, byLink);
        CurrentDirectory here(m_dir.Path());
        DirectoryReader reader;
        FileListBuilder builder(reader, io,
                                [this](const CString& warning) { m_warnings.push_back(warning); });
        const FoundFiles found = builder.Build({{"site"}, {"*.html"}, {}, false});
        // Neither shadow.html nor the pages moved to news.moved are listed.
        EXPECT_EQ(found.paths, std::vector<CString>{"site/index.html"});
        EXPECT_FALSE(found.complete);
        EXPECT_EQ(m_warnings, std::vector<std::string>{"не удаётся прочитать папку site/news: "
                                                       "её подменили во время обхода"});
        // Puts the site back for the next round. When "news" is a link, remove_all deletes the
        // link alone, so the secret folder is still there to be copied.
        std::filesystem::remove_all(m_dir / "site/news");
        std::filesystem::rename(m_dir / "site/news.moved", m_dir / "site/news");
    }
}

// The rewriter's own files beside pages are never pages, even with every file taken; a link
// that leads to no file is left out with a warning, as any other file left out is, but only
// when its name is one the globs take.
TEST_F(FileListBuilderTest, LeavesOutTheRewritersOwnFilesAndWarnsOfALinkToNothing) {
    WriteBytes(m_dir / "site/.index.html.vantrel-new", "<p>partly");
    WriteBytes(m_dir / "site/news/.2026.html.vantrel-k3x9q0ab", "<p>text</p>\n");
    WriteBytes(m_dir / "site/.notes.vantrel-draft", "<p>a page of the user's</p>\n");
    WriteBytes(m_dir / "site/.Z.shtml.vantrel-old", "<p>text</p>\n");
    WriteBytes(m_dir / "site/b/.z.htm.vantrel-old-part", "<p>te");
    FoundFiles found = Build({{"site"}, {}, {}, true, true});
    EXPECT_EQ(found.paths,
              (std::vector<CString>{"site/.notes.vantrel-draft", "site/Z.shtml", "site/b/z.htm",
                                    "site/img/logo.png", "site/index.html", "site/news/2026.html",
                                    "site/news/draft.html", "site/style.css"}));
    EXPECT_TRUE(found.complete);
    EXPECT_TRUE(m_warnings.empty()) << testing::PrintToString(m_warnings);

    std::filesystem::create_symlink("gone.html", m_dir / "site/dangling.html");
    std::filesystem::create_symlink("gone.css", m_dir / "site/dangling.css");
    std::filesystem::create_symlink("self.html", m_dir / "site/self.html");
    found = Build({{"site"}, {"*.html"}, {}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"site/index.html", "site/news/2026.html",
                                                 "site/news/draft.html"}));
    EXPECT_FALSE(found.complete);
    EXPECT_EQ(m_warnings, (std::vector<std::string>{
                              "ссылка site/dangling.html ведёт к файлу, которого нет; пропущена",
                              "не удаётся пройти по ссылке site/self.html: " + CauseText(ELOOP) +
                                  "; пропущена"}));
}

// Above the folder given, the ignore files of the folders up to the nearest that holds .git take
// part, and its .git/info/exclude below them all; a folder's .ignore has the last word over its
// .gitignore, and a deeper file over a shallower; a file in a folder left out cannot be taken
// back. Each path left out is named once, with the rule that left it out.
TEST_F(FileListBuilderTest, FollowsTheIgnoreFilesOfTheRepositoryAboveAndBelow) {
    const std::string repo = m_dir / "repo";
    std::filesystem::create_directories(repo + "/.git/info");
    std::filesystem::create_directories(repo + "/site/build");
    WriteBytes(repo + "/.git/info/exclude", "*.tmp\n");
    WriteBytes(repo + "/.gitignore", "*.log\nbuild/\n!build/keep.html\n");
    WriteBytes(repo + "/site/.gitignore", "!keep.log\n!y.tmp\n");
    WriteBytes(repo + "/site/.ignore", "keep.log\n");
    for (const char* file :
         {"page.html", "a.log", "keep.log", "x.tmp", "y.tmp", "build/keep.html"}) {
        WriteBytes(repo + "/site/" + file, "text\n");
    }
    const FoundFiles found = Build({{"repo/site"}, {}, {}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"repo/site/page.html", "repo/site/y.tmp"}));
    EXPECT_TRUE(found.complete);
    const std::string real = std::filesystem::canonical(repo).string();
    std::sort(m_warnings.begin(), m_warnings.end());
    EXPECT_EQ(m_warnings,
              (std::vector<std::string>{
                  "папка repo/site/build исключена правилом «build/» (" + real +
                      "/.gitignore:2); пропущена, --no-ignore берёт и такие",
                  "файл repo/site/.gitignore скрыт; пропущен, --hidden берёт и такие",
                  "файл repo/site/.ignore скрыт; пропущен, --hidden берёт и такие",
                  "файл repo/site/a.log исключён правилом «*.log» (" + real +
                      "/.gitignore:1); пропущен, --no-ignore берёт и такие",
                  "файл repo/site/keep.log исключён правилом «keep.log» (repo/site/.ignore:1); "
                  "пропущен, --no-ignore берёт и такие",
                  "файл repo/site/x.tmp исключён правилом «*.tmp» (" + real +
                      "/.git/info/exclude:1); пропущен, --no-ignore берёт и такие",
              }));
    EXPECT_EQ(found.leftOut, (std::array<std::size_t, kLeftOutReasons>{0, 2, 0, 4}));

    FileListRequest everything{{"repo/site"}, {}, {}, false};
    everything.takeIgnored = true;
    EXPECT_EQ(
        Build(everything).paths,
        (std::vector<CString>{"repo/site/a.log", "repo/site/build/keep.html", "repo/site/keep.log",
                              "repo/site/page.html", "repo/site/x.tmp", "repo/site/y.tmp"}));
}

// An ignore file that cannot be read is reported, and the walk goes on without its rules.
TEST_F(FileListBuilderTest, ReportsAnUnreadableIgnoreFile) {
    WriteBytes(m_dir / "site/.gitignore", "*.html\n");
    class Refusing : public FileIo {
      public:
        int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
            if (std::string(name) == ".gitignore") {
                errno = EACCES;
                return -1;
            }
            return FileIo::OpenAt(folder, name, flags, mode);
        }
    } io;
    CurrentDirectory here(m_dir.Path());
    DirectoryReader reader;
    FileListBuilder builder(reader, io,
                            [this](const CString& warning) { m_warnings.push_back(warning); });
    const FoundFiles found = builder.Build({{"site"}, {"*.html"}, {}, false});
    EXPECT_EQ(found.paths, (std::vector<CString>{"site/index.html", "site/news/2026.html",
                                                 "site/news/draft.html"}));
    EXPECT_FALSE(found.complete);
    EXPECT_EQ(m_warnings,
              std::vector<std::string>{"не удаётся прочитать файл правил site/.gitignore: " +
                                       CauseText(EACCES) + "; его правила не применены"});
}

// Helpers look at the files of many folders at once, and at those of a large folder in shares:
// what is told, and in what order, and the list are those of a walk by one thread, which is
// what a FileIo of a test's gets.
TEST_F(FileListBuilderTest, HelpersTellWhatAWalkByOneThreadWould) {
    const std::string binary("\0", 1);
    for (int i = 0; i < 40; ++i) {
        const std::string folder = m_dir / ("site/many/f" + std::to_string(i));
        std::filesystem::create_directories(folder);
        WriteBytes(folder + "/a.html", "text");
        WriteBytes(folder + "/b.bin", binary);
        WriteBytes(folder + "/.hidden.html", "text");
    }
    std::filesystem::create_directories(m_dir / "site/large");
    for (int i = 0; i < 1000; ++i) {
        WriteBytes(m_dir / ("site/large/p" + std::to_string(i) + ".html"),
                   i % 50 == 0 ? binary : "text");
    }
    class OneThread : public FileIo {};
    FileIo helped;
    OneThread alone;
    std::vector<std::vector<std::string>> said;
    std::vector<FoundFiles> found;
    for (FileIo* io : {static_cast<FileIo*>(&helped), static_cast<FileIo*>(&alone)}) {
        CurrentDirectory here(m_dir.Path());
        DirectoryReader reader;
        std::vector<std::string>& lines = said.emplace_back();
        FileListBuilder builder(
            reader, *io, [&lines](const CString& warning) { lines.push_back(warning); },
            [&lines](const LeftOut& leftOut) { lines.push_back(leftOut.text); });
        found.push_back(builder.Build({{"site"}, {}, {}, false}));
    }
    EXPECT_EQ(said[0], said[1]);
    EXPECT_EQ(found[0].paths, found[1].paths);
    EXPECT_EQ(found[0].paths.size(), 1000u - 20u + 40u + 6u);
    EXPECT_EQ(found[0].leftOut, found[1].leftOut);
    EXPECT_EQ(found[0].leftOut[static_cast<std::size_t>(LeftOutReason::Binary)], 20u + 40u + 1u);
}

}  // namespace
