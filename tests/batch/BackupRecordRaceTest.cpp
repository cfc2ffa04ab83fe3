#include "BackupManifest.h"
#include "BatchCommands.h"
#include "CaughtConsole.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A member of the site's group, who is neither the one running nor root.
constexpr uid_t kMember = 4321;
constexpr gid_t kTeam = 4321;

constexpr int kPages = 8;
const mode_t kModes[] = {0664, 0644, 0660, 0640};

std::string Page(int page) {
    return "p" + std::to_string(page) + ".html";
}

// When the member swaps the site's folder for a link to a folder of their own, and back.
enum class Swaps {
    // Around every look at a path, as a watching member could catch each one.
    AroundEachLookByPath,
    // At every read of a page: the folder stays aside from one page's reading to the next.
    AtEachPageRead,
};

// File calls during which the member moves `site` aside and puts a link of their own there, to
// `member`, a folder of files named as the pages but of the member's, writable by everybody.
class SwappingIo : public FileIo {
  public:
    explicit SwappingIo(Swaps swaps) : m_swaps(swaps) {}
    int swapped = 0;  // times the folder was moved aside
    ~SwappingIo() override {
        if (m_aside) {
            Swap();
        }
    }

    std::optional<CString> RealPath(const char* path) override {
        Around around(*this);
        return FileIo::RealPath(path);
    }
    int Stat(const char* path, struct stat* status) override {
        Around around(*this);
        return FileIo::Stat(path, status);
    }
    int Lstat(const char* path, struct stat* status) override {
        Around around(*this);
        return FileIo::Lstat(path, status);
    }
    int Open(const char* path, int flags, mode_t mode) override {
        Around around(*this);
        return FileIo::Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        const int fd = FileIo::OpenAt(folder, name, flags, mode);
        const std::string_view called(name);
        if (fd >= 0 && called.starts_with("p") && called.ends_with(".html")) {
            m_pages.insert(fd);
        }
        return fd;
    }
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        if (m_swaps == Swaps::AtEachPageRead && m_pages.erase(fd) == 1) {
            Swap();
        }
        return FileIo::Read(fd, buffer, length);
    }

  private:
    // A look made with the site's folder aside, and the folder put back after.
    class Around {
      public:
        explicit Around(SwappingIo& io)
            : m_io(io.m_swaps == Swaps::AroundEachLookByPath ? &io : nullptr) {
            if (m_io != nullptr) {
                m_io->Swap();
            }
        }
        ~Around() {
            if (m_io != nullptr) {
                m_io->Swap();
            }
        }
        Around(const Around&) = delete;
        Around& operator=(const Around&) = delete;

      private:
        SwappingIo* m_io;
    };

    // Never throws, so that a swap may end a call, and the test; a folder left out of its place
    // shows in what the test finds after.
    void Swap() {
        std::error_code ignored;
        if (!m_aside) {
            fs::rename("site", "site.moved", ignored);
            fs::create_directory_symlink("member", "site", ignored);
            ::lchown("site", kMember, kMember);
            ++swapped;
        } else {
            fs::remove("site", ignored);
            fs::rename("site.moved", "site", ignored);
        }
        m_aside = !m_aside;
    }

    Swaps m_swaps;
    bool m_aside = false;
    std::set<int> m_pages;  // the pages open, until their first read
};

// A member who swaps the site's folder back and forth with a link to a folder of their own
// during root's run with --backup makes no record name a file of the member's, or carry its mode:
// each names the page the run opened, where it was at that moment, with the page's mode. The
// restore afterwards puts back exactly the pages recorded where they are now, each with its own
// mode, names every other page on standard error, and leaves the member's files as they are.
TEST(BackupRecordRace, NoRecordNamesAMembersFileOrCarriesItsMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user's needs root to be made";
    }
    for (const Swaps swaps : {Swaps::AroundEachLookByPath, Swaps::AtEachPageRead}) {
        SCOPED_TRACE(swaps == Swaps::AroundEachLookByPath ? "around each look" : "at each read");
        const TempDir dir;
        const CurrentDirectory here(dir.Path());
        fs::create_directory("site");
        fs::create_directory("member");
        std::string list;
        for (int page = 0; page < kPages; ++page) {
            const std::string name = Page(page);
            WriteBytes("site/" + name, "an old line of " + name);
            ::chown(("site/" + name).c_str(), 0, kTeam);
            ::chmod(("site/" + name).c_str(), kModes[page % 4]);
            WriteBytes("member/" + name, "an old line of the member's");
            ::chown(("member/" + name).c_str(), kMember, kMember);
            ::chmod(("member/" + name).c_str(), 0666);
            list += ">site/" + name + "\r\n";
        }
        WriteBytes("List.txt", list + ">");
        ::chown("site", 0, kTeam);
        ::chmod("site", 02775);
        ::chown("member", kMember, kMember);
        {
            BatchOptions options;
            options.find = "old";
            options.replace = "new";
            options.backupFolder = dir / "undo";
            // The pages' calls and the backup's, as one process makes them.
            SwappingIo io(swaps);
            CaughtConsole run;
            ASSERT_EQ(RunReplaceCommand(options, run.Get(), io, io), kRunEnded) << run.Err();
            EXPECT_GT(io.swapped, 0) << "the member never moved the folder";
        }
        ASSERT_FALSE(fs::is_symlink("site")) << "the folder is back in its place";

        std::size_t badLines = 0;
        const auto records = ParseBackupManifest(ReadBytes(dir / "undo/manifest"), badLines);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), static_cast<std::size_t>(kPages));
        std::set<std::string> inPlace;  // the pages recorded where they are after the run
        for (const BackupRecord& record : *records) {
            SCOPED_TRACE(record.writtenPath);
            const std::string name = fs::path(record.listedPath).filename();
            const int page = std::stoi(name.substr(1));
            const fs::path folder = fs::path(record.writtenPath).parent_path();
            EXPECT_EQ(fs::path(record.writtenPath).filename(), name);
            EXPECT_TRUE(folder == dir.Path() / "site" || folder == dir.Path() / "site.moved");
            EXPECT_EQ(record.permissions, kModes[page % 4]);
            if (folder == dir.Path() / "site") {
                inPlace.insert(name);
            }
        }
        if (swaps == Swaps::AroundEachLookByPath) {
            EXPECT_EQ(inPlace.size(), static_cast<std::size_t>(kPages));
        }

        // Each page is given another mode, so that a restore that puts its own back shows.
        for (int page = 0; page < kPages; ++page) {
            ::chmod(("site/" + Page(page)).c_str(), 0600);
        }
        FileIo io;
        BatchOptions options;
        options.restoreFolder = dir / "undo";
        CaughtConsole restore;
        RunRestoreCommand(options, restore.Get(), io);
        for (int page = 0; page < kPages; ++page) {
            const std::string name = Page(page);
            SCOPED_TRACE(name);
            struct stat status {};
            ASSERT_EQ(::stat(("site/" + name).c_str(), &status), 0);
            const bool restored = inPlace.contains(name);
            EXPECT_EQ(ReadBytes("site/" + name),
                      (restored ? "an old line of " : "an new line of ") + name);
            EXPECT_EQ(status.st_mode & 07777, restored ? kModes[page % 4] : 0600u);
            EXPECT_EQ(restore.Out().find("site/" + name) != std::string::npos, restored)
                << restore.Out();
            EXPECT_EQ(restore.Err().find("site/" + name) != std::string::npos, !restored)
                << restore.Err();
            EXPECT_EQ(ReadBytes("member/" + name), "an old line of the member's");
            ASSERT_EQ(::stat(("member/" + name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0666u);
        }
    }
}

}  // namespace
