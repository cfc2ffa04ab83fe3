#include "CheckedFile.h"
#include "FileIo.h"
#include "PageFolders.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

bool MayHaveCopy(PageFolders& folders, FileIo& io, const std::string& path, bool written = false) {
    const auto page = OpenListedPage(io, path, O_RDONLY, &folders);
    EXPECT_TRUE(page) << path;
    return !page || folders.MayHaveSavedCopy(*page, written);
}

// A page needs a look for its saved copy only where the folder's listing holds one, where the
// run has written to it before, or where it was reached through a link.
TEST(PageFolders, APageIsLookedAtOnlyWhereACopyMayStand) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    fs::create_directory("site");
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        WriteBytes(std::string("site/") + name, "page");
    }
    WriteBytes("site/.b.html.vantrel-old", "a copy");
    fs::create_symlink("c.html", "site/link.html");
    FileIo io;
    PageFolders folders(io);
    EXPECT_FALSE(MayHaveCopy(folders, io, "site/a.html"));
    EXPECT_TRUE(MayHaveCopy(folders, io, "site/b.html"));
    EXPECT_FALSE(MayHaveCopy(folders, io, "site/a.html")) << "met again";
    EXPECT_TRUE(MayHaveCopy(folders, io, "site/a.html", true)) << "written before";
    EXPECT_TRUE(MayHaveCopy(folders, io, "site/link.html")) << "through a link";
    EXPECT_FALSE(MayHaveCopy(folders, io, "site/c.html"));
}

// Past the folders kept, the one used longest ago gives way, and is walked to and listed anew
// when met again: a copy made there meanwhile is seen.
TEST(PageFolders, AFolderGivenWayIsListedAnewWhenMetAgain) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    const int kFolders = static_cast<int>(PageFolders::MostKept()) + 72;
    for (int i = 0; i < kFolders; ++i) {
        fs::create_directory("d" + std::to_string(i));
        WriteBytes("d" + std::to_string(i) + "/p.html", "page");
    }
    FileIo io;
    PageFolders folders(io);
    EXPECT_FALSE(MayHaveCopy(folders, io, "d0/p.html"));
    for (int i = 1; i < kFolders; ++i) {
        MayHaveCopy(folders, io, "d" + std::to_string(i) + "/p.html");
    }
    EXPECT_FALSE(folders.Find("d0")) << "the first folder is still kept";
    WriteBytes("d0/.p.html.vantrel-old", "a copy");
    EXPECT_TRUE(MayHaveCopy(folders, io, "d0/p.html"));
    WriteBytes("d0/other.html", "page");
    EXPECT_FALSE(MayHaveCopy(folders, io, "d0/other.html"));
}

}  // namespace
