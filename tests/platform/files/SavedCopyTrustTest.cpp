#include "CFileException.h"
#include "FaultyIo.h"
#include "FileByFile.h"
#include "FileErrorText.h"
#include "FileIo.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "StandardErrorNote.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kMember = 4321;  // a member of the folder's group, who may not write the page

// Leaves the saved copy an in-place rewrite of `path` (a page with a second name) keeps when
// neither its new content nor its old one can be written back: a copy this program made.
void LeaveSavedCopy(const std::string& path) {
    FaultyIo io(FaultyIo::Call::PWrite, EIO, 1, FaultyIo::Times::FromThenOn);
    FileByFilePass pass("Old", "New", io);
    EXPECT_THROW(pass.ReplaceInFile(path, ReplaceMode::AllFound), CFileException);
}

struct Planted {
    const char* name;
    bool trusted;
    bool needsRoot;
    // Turns the copy this program left at `copy` for the page into what is found there.
    std::function<void(const TempDir& dir, const std::string& copy)> make;
};

const Planted kPlanted[] = {
    {"ours", true, false, [](const TempDir&, const std::string&) {}},
    // A record only the copy's owner could have set ties it to the page: without one it is not
    // used, on a file system that keeps records.
    {"ours_without_a_record", false, false,
     [](const TempDir&, const std::string& copy) {
         ::removexattr(copy.c_str(), "user.vantrel.page");
     }},
    {"another_owner", false, true,
     [](const TempDir&, const std::string& copy) { ::chown(copy.c_str(), kMember, kMember); }},
    // Only the running user's run is trusted, even where another may write the page.
    {"of_another_who_may_write_the_page", false, true,
     [](const TempDir& dir, const std::string& copy) {
         ::chmod((dir / "page.html").c_str(), 0666);
         ::chown(copy.c_str(), kMember, kMember);
     }},
    {"two_names", false, false,
     [](const TempDir& dir, const std::string& copy) { fs::create_hard_link(copy, dir / "x"); }},
    {"writable_by_the_group", false, false,
     [](const TempDir&, const std::string& copy) { ::chmod(copy.c_str(), 0660); }},
    {"changed_since", false, false,
     [](const TempDir&, const std::string& copy) {
         WriteBytes(copy, ReadBytes(copy) + "<script>member's</script>");
     }},
    {"another_page's", false, false,
     [](const TempDir& dir, const std::string& copy) {
         WriteBytes(dir / "other.html", "Old other text");
         ::chmod((dir / "other.html").c_str(), 0664);
         fs::create_hard_link(dir / "other.html", dir / "other-second.html");
         LeaveSavedCopy(dir / "other.html");
         fs::rename(dir / ".other.html.vantrel-old", copy);
     }},
    {"a_link", false, false,
     [](const TempDir& dir, const std::string& copy) {
         WriteBytes(dir / "text", "member's text");
         fs::remove(copy);
         fs::create_symlink("text", copy);
     }},
    {"planted_by_a_member", false, true,
     [](const TempDir&, const std::string& copy) {
         fs::remove(copy);
         WriteBytes(copy, "member's text");
         ::chown(copy.c_str(), kMember, kMember);
     }},
};

// A pass outside a run has nobody to word the file layer's notes: this tells them on standard
// error in the words a run gives them.
class NotesInWords final : public FileNotes {
  public:
    void Take(const FileNote& note) override { NoteOnStandardError(FileNoteText(note)); }
};

// What is found at a page's saved copy's name is used only when this program made it for that
// page and nobody else could have changed it since: then the page is put back from it, and
// standard error says so. Anything else is named on standard error, never used nor removed, and
// the page is left as it is, the pass going on to the next page.
TEST(SavedCopy, IsUsedOnlyWhenThisProgramMadeItForThePage) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        if (planted.needsRoot && ::geteuid() != 0) {
            continue;  // another user's file needs root to be made
        }
        TempDir dir;
        ::chmod(dir.Path().c_str(), 02775);
        const std::string page = dir / "page.html";
        const std::string copy = dir / ".page.html.vantrel-old";
        WriteBytes(page, "Old text");
        // The group's page, as a shared folder holds them: its two names are no reason to
        // leave it alone.
        ::chmod(page.c_str(), 0664);
        fs::create_hard_link(page, dir / "second.html");
        LeaveSavedCopy(page);
        ASSERT_TRUE(fs::exists(copy));
        WriteBytes(page, "Old text, cut off");  // as a run stopped midway leaves it
        planted.make(dir, copy);
        const std::string found = fs::is_symlink(copy) ? "" : ReadBytes(copy);

        FileIo io;
        NotesInWords notes;
        const NotesHeardBy heard(io, notes);
        FileByFilePass pass("Old", "New", io);
        testing::internal::CaptureStderr();
        const PassOutcome outcome = pass.ReplaceInFile(page, ReplaceMode::AllFound);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_NE(said.find(copy), std::string::npos) << said;
        if (planted.trusted) {
            EXPECT_EQ(outcome, PassOutcome::FileProcessed);
            EXPECT_EQ(ReadBytes(page), "New text");
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            EXPECT_NE(said.find("возвращён"), std::string::npos) << said;
        } else {
            EXPECT_EQ(outcome, PassOutcome::FileNotOpened);
            EXPECT_EQ(ReadBytes(page), "Old text, cut off");
            EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
            if (!fs::is_symlink(copy)) {
                EXPECT_EQ(ReadBytes(copy), found);
            }
        }
    }
}

// What the file layer dealt with on its own reaches the run's sink, where the window and the
// batch tool show it, and nothing is written past it on standard error: a page put back from its
// saved copy, and a copy that is not the tool's, each told once, naming the copy and the page.
TEST(SavedCopyNote, WhatTheFileLayerDidIsToldToTheRunsSink) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "put back" : "not the tool's");
        TempDir dir;
        const CurrentDirectory here(dir.Path());
        WriteBytes("page.html", "Old text");
        fs::create_hard_link("page.html", "second.html");
        LeaveSavedCopy(dir / "page.html");
        WriteBytes("page.html", "Old text, cut off");
        if (!trusted) {
            ::chmod(".page.html.vantrel-old", 0660);
        }
        WriteBytes("List.txt", ">page.html\r\n>\r\n");

        FileIo io;
        RecordingSink sink;
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunReplacement({"Old", "New", ReplaceMode::AllFound}, io, sink),
                  RunEnd::Completed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        ASSERT_EQ(sink.warnings.size(), 1u);
        const std::string& told = sink.warnings[0];
        EXPECT_NE(told.find(".page.html.vantrel-old"), std::string::npos) << told;
        EXPECT_NE(told.find(" page.html"), std::string::npos) << told;
        EXPECT_EQ(told.find("возвращён") != std::string::npos, trusted) << told;
        EXPECT_EQ(ReadBytes("page.html"), trusted ? "New text" : "Old text, cut off");
        EXPECT_EQ(io.NotesReceiver(), nullptr) << "the run left its receiver behind";
    }
}

}  // namespace
