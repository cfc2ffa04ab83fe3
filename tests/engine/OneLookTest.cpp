#include "FileByFile.h"
#include "FileList.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A user who is neither the one running nor the owner of the folders: the member of the group.
constexpr uid_t kMember = 4321;

// The calls of a run at which a member may swap a page or its folder.
enum class At {
    OpeningThePage,
    StatusOfThePage,
    MakingTheNewVersion,
    Flushing,
    EntryCheck,
    Renaming,
    WritingInPlace
};

// The member's swap: the page, or its folder, for a link to a file of root's outside the site.
enum class Swap { Page, Folder };

// Runs every call as the system does, and swaps, right before the first call of the chosen
// kind, the page `site/page.html` or the folder `site` for a link to `outside`, a link of the
// member's, as a member watching the folder would.
class SwappingIo : public FileIo {
  public:
    SwappingIo(At at, Swap swap) : m_at(at), m_swap(swap) {}
    bool swapped = false;

    int Open(const char* path, int flags, mode_t mode) override {
        const bool write = (flags & O_ACCMODE) == O_WRONLY;
        When(At::WritingInPlace, write && std::string_view(path).starts_with("/proc/self/fd/"));
        When(At::MakingTheNewVersion, Creates(flags));
        return FileIo::Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        When(At::OpeningThePage, std::string_view(name) == "page.html");
        When(At::MakingTheNewVersion, Creates(flags));
        const int fd = FileIo::OpenAt(folder, name, flags, mode);
        m_pageOpen = m_pageOpen || std::string_view(name) == "page.html";
        return fd;
    }
    int Fstat(int fd, struct stat* status) override {
        When(At::StatusOfThePage, m_pageOpen);
        return FileIo::Fstat(fd, status);
    }
    int Fdatasync(int fd) override { return When(At::Flushing, true), FileIo::Fdatasync(fd); }
    int Fsync(int fd) override { return When(At::Flushing, true), FileIo::Fsync(fd); }
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing& ring) override {
        When(At::Flushing, true);
        return FileIo::StartFsyncAll(std::move(fds), ring);
    }
    int FstatAt(int folder, const char* name, struct stat* status, int flags) override {
        // The check made right before the rename, the first of the page's entry: a page opened
        // at its name with no link followed needs none when it is opened.
        if (std::string_view(name) == "page.html" && ++m_entryChecks == 1) {
            When(At::EntryCheck, true);
        }
        return FileIo::FstatAt(folder, name, status, flags);
    }
    int RenameAt(int folder, const char* from, const char* to) override {
        When(At::Renaming, true);
        return FileIo::RenameAt(folder, from, to);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        When(At::Renaming, true);
        return FileIo::RenameAt(fromFolder, from, toFolder, to);
    }

  private:
    static bool Creates(int flags) {
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    }
    void When(At at, bool now) {
        if (swapped || at != m_at || !now) {
            return;
        }
        swapped = true;
        const char* moved = m_swap == Swap::Page ? "site/page.html" : "site";
        const char* target = m_swap == Swap::Page ? "../outside/page.html" : "outside";
        fs::rename(moved, std::string(moved) + ".moved");
        fs::create_symlink(target, moved);
        ::lchown(moved, kMember, kMember);
    }

    At m_at;
    Swap m_swap;
    bool m_pageOpen = false;
    int m_entryChecks = 0;
};

struct Race {
    const char* name;
    At at;
    bool inPlace;  // the page has a second name, so that it is rewritten where it stands
};

const Race kRaces[] = {
    {"opening", At::OpeningThePage, false},
    {"status", At::StatusOfThePage, false},
    {"new_version", At::MakingTheNewVersion, false},
    {"flush", At::Flushing, false},
    {"entry_check", At::EntryCheck, false},
    {"rename", At::Renaming, false},
    {"in_place_opening", At::OpeningThePage, true},
    {"in_place_saved_copy", At::MakingTheNewVersion, true},
    {"in_place_write", At::WritingInPlace, true},
};

// A page, or its folder, swapped for a link to a file outside the site at any call of a run,
// grouped or file by file: the file outside keeps its content and mode and gets nothing beside
// it, and the page's line is true: "обработан" only when the page itself holds the new text.
TEST(OneLook, NothingOutsideTheSiteChangesWhateverIsSwappedWhen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user's needs root to be made";
    }
    for (const Race& race : kRaces) {
        for (const Swap swap : {Swap::Page, Swap::Folder}) {
            for (const CommitMode mode : {CommitMode::Grouped, CommitMode::EachFile}) {
                SCOPED_TRACE(testing::Message()
                             << race.name << (swap == Swap::Page ? " page" : " folder")
                             << (mode == CommitMode::Grouped ? " grouped" : " each"));
                const TempDir dir;
                const CurrentDirectory here(dir.Path());
                ::chmod(".", 02775);
                fs::create_directory("site");
                fs::create_directory("outside");
                ::chmod("site", 02775);
                WriteBytes("site/page.html", "an old line");
                // The group's page, as a shared site holds them, so that its second name is no
                // reason to leave it alone.
                ::chmod("site/page.html", 0664);
                if (race.inPlace) {
                    fs::create_hard_link("site/page.html", "site/second.html");
                }
                WriteBytes("outside/page.html", "root's own old line");
                ::chmod("outside/page.html", 04755);
                // A List.txt in this folder, which others may change, would be refused: the list
                // is handed to the run.
                FileList list;
                list.Add("site/page.html");

                SwappingIo io(race.at, swap);
                RecordingSink sink;
                RunReplacement({"old", "new", ReplaceMode::FirstFound, list}, io, sink, nullptr,
                               mode);

                EXPECT_TRUE(io.swapped) << "the run never made that call";
                EXPECT_EQ(ReadBytes("outside/page.html"), "root's own old line");
                struct stat outside {};
                ASSERT_EQ(::lstat("outside/page.html", &outside), 0);
                EXPECT_EQ(outside.st_mode & 07777, 04755u);
                std::vector<std::string> beside;
                for (const auto& entry : fs::directory_iterator("outside")) {
                    beside.push_back(entry.path().filename().string());
                }
                EXPECT_EQ(beside, std::vector<std::string>{"page.html"});
                const std::string page =
                    swap == Swap::Page ? "site/page.html.moved" : "site.moved/page.html";
                // A link swapped in after the last check is replaced at its name, never
                // written through: then the name holds the new text, and the page moved aside
                // its old one.
                const bool done =
                    sink.log.find("Файл site/page.html обработан.") != std::string::npos;
                const bool nameHoldsIt = !fs::is_symlink("site/page.html") &&
                                         ReadBytes("site/page.html") == "an new line";
                EXPECT_EQ(ReadBytes(page) == "an new line" || nameHoldsIt, done) << sink.log;
            }
        }
    }
}

}  // namespace
