/*
 * Checks the order in which a run makes its rewritten pages last: new versions flushed, then
 * renamed, then their folders flushed, then the log lines. RecordedIo passes the file calls on to
 * the system and notes them, while StepSink notes the log lines in the same vector, so one
 * sequence shows how they interleave. The second test also replaces the result of one folder's
 * flush, to see whether the run stops or only warns.
 */
#include "FileIo.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a run did, in the order it happened: "file" for a file's flush done, "folder PATH" for a
// folder's, "rename NAME", "line TEXT"; each flush with the number of the set it was started in.
struct Step {
    std::string what;
    // Flush sets are numbered from 1; renames and log lines keep 0.
    int set = 0;
};

// Linux shows an open descriptor as a link under /proc/self/fd, and reading that link gives the
// folder's real path. On failure the error code is ignored and the path comes back empty.
std::string FolderPathOf(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// The system's flushes, through the run's ring, written down as each set of them is waited
// for; a folder's result may be replaced by an error of the test's choosing.
class RecordedIo : public FileIo {
  public:
    std::vector<Step> steps;
    std::map<std::string, int> folderErrors;  // by the folder's real path

    // The real flushes are started here, but their steps are written down only in Wait. The list
    // of descriptors is copied for the wrapper, which needs it again to tell files from folders.
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing& ring) override {
        return std::make_unique<Recorded>(*this, fds, FileIo::StartFsyncAll(fds, ring), ++m_sets);
    }
    // Both forms of the rename are overridden, so a rename is noted whichever one the run calls.
    // The step is written before the call, and so stands even if the rename fails.
    int RenameAt(int folder, const char* from, const char* to) override {
        steps.push_back({std::string("rename ") + to});
        return FileIo::RenameAt(folder, from, to);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        steps.push_back({std::string("rename ") + to});
        return FileIo::RenameAt(fromFolder, from, toFolder, to);
    }

  private:
    // Wraps the real pending flushes of one set. It keeps a reference to the RecordedIo that made
    // it, which must therefore outlive it.
    class Recorded : public PendingFlushes {
      public:
        Recorded(RecordedIo& io, std::vector<int> fds, std::unique_ptr<PendingFlushes> real,
                 int set)
            : m_io(io), m_fds(std::move(fds)), m_real(std::move(real)), m_set(set) {}
        void Wait(std::vector<int>& errors) override {
            // The real wait comes first: it fills the errors, which are then indexed in step with
            // the descriptors, and a step may be noted only once its flush is over.
            m_real->Wait(errors);
            for (std::size_t k = 0; k < m_fds.size(); ++k) {
                struct stat status {};
                // The descriptors must still be open at this point, because their kind and path
                // are asked of the system now. One whose status cannot be read counts as a file.
                if (::fstat(m_fds[k], &status) != 0 || !S_ISDIR(status.st_mode)) {
                    m_io.steps.push_back({"file", m_set});
                    continue;
                }
                const std::string path = FolderPathOf(m_fds[k]);
                m_io.steps.push_back({"folder " + path, m_set});
                if (const auto chosen = m_io.folderErrors.find(path);
                    chosen != m_io.folderErrors.end()) {
                    // The folder has really been flushed; only the result handed to the run is
                    // changed.
                    errors[k] = chosen->second;
                }
            }
        }

      private:
        RecordedIo& m_io;
        std::vector<int> m_fds;
        std::unique_ptr<PendingFlushes> m_real;
        int m_set;
    };
    int m_sets = 0;
};

// The log's lines in among the file calls.
class StepSink : public RecordingSink {
  public:
    // Holds a reference to the vector inside RecordedIo, so the io object has to be declared
    // before the sink and outlive it.
    explicit StepSink(std::vector<Step>& steps) : m_steps(steps) {}
    std::vector<std::string> warnings;
    LogStatus OnLogAppended(std::string_view text) override {
        m_steps.push_back({"line " + std::string(text)});
        return RecordingSink::OnLogAppended(text);
    }
    void OnWarning(std::string_view text) override { warnings.emplace_back(text); }

  private:
    std::vector<Step>& m_steps;
};

// Pages in three folders, listed so that consecutive pages sit in different folders.
const std::vector<std::string> kPages = {"a/1.html", "b/1.html", "c/1.html", "a/2.html",
                                         "b/2.html"};

// Paths are relative, so the current folder must already be the temporary one. Each page holds
// "old " and its own path, so a page that received another's content would show.
void MakeSite() {
    std::string list;
    for (const char* folder : {"a", "b", "c"}) {
        fs::create_directory(folder);
    }
    for (const std::string& page : kPages) {
        WriteBytes(page, "old " + page);
        list += ">" + page + "\n";
    }
    WriteBytes("List.txt", list + ">");
}

// Gives steps.size() when there is no such step.
std::size_t IndexOf(const std::vector<Step>& steps, const std::string& what) {
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&](const Step& step) { return step.what == what; });
    return static_cast<std::size_t>(found - steps.begin());
}

std::string LineOf(const std::string& page) {
    return "line Файл " + page + " обработан.\n";
}

// Walks the steps once to find the last file flush, the first and last rename and the first folder
// flush, then compares their places. Five pages in three folders must give five file flushes and
// five renames but only three folder flushes.
TEST(CommitFlushOrderTest, PagesThenRenamesThenEachFolderOnceTogetherThenTheLines) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    MakeSite();
    RecordedIo io;
    StepSink sink(io.steps);
    ASSERT_EQ(RunReplacement({"old", "new", ReplaceMode::FirstFound}, io, sink), RunEnd::Completed);

    const std::vector<Step>& steps = io.steps;
    std::size_t lastFile = 0;
    // Starting past the end lets std::min take the first index met; the "last" values are simply
    // overwritten as the walk goes on.
    std::size_t firstRename = steps.size();
    std::size_t lastRename = 0;
    std::size_t firstFolder = steps.size();
    std::size_t files = 0;
    std::size_t renames = 0;
    std::map<std::string, int> folderSets;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& what = steps[i].what;
        if (what == "file") {
            lastFile = i;
            ++files;
        } else if (what.rfind("rename ", 0) == 0) {
            firstRename = std::min(firstRename, i);
            lastRename = i;
            ++renames;
        } else if (what.rfind("folder ", 0) == 0) {
            firstFolder = std::min(firstFolder, i);
            // emplace reports false when the folder is already in the map, which is how a second
            // flush of it is caught.
            EXPECT_TRUE(folderSets.emplace(what.substr(7), steps[i].set).second)
                << what << " flushed twice";
        }
    }
    EXPECT_EQ(files, kPages.size());
    EXPECT_EQ(renames, kPages.size());
    EXPECT_LT(lastFile, firstRename) << "a rename before every new version lasts";
    EXPECT_LT(lastRename, firstFolder) << "a folder flushed before every rename";
    ASSERT_EQ(folderSets.size(), 3u);
    for (const char* folder : {"a", "b", "c"}) {
        // The steps hold real paths, so the folder's name is resolved the same way; a temporary
        // folder reached through a link would not match otherwise.
        const std::string path = fs::canonical(folder).string();
        ASSERT_EQ(folderSets.count(path), 1u) << folder;
        // Equal set numbers mean that the folders went to the ring in one StartFsyncAll call, not
        // one after another.
        EXPECT_EQ(folderSets[path], folderSets.begin()->second) << "not flushed together";
        for (const std::string& page : kPages) {
            if (page.rfind(folder, 0) == 0) {
                // The line tells the user that the page is done, so it may come only after the
                // rename is made lasting by the flush of the page's folder.
                EXPECT_GT(IndexOf(steps, LineOf(page)), IndexOf(steps, "folder " + path))
                    << page << "'s line before its folder lasts";
            }
        }
    }
    for (const std::string& page : kPages) {
        EXPECT_EQ(ReadBytes(page), "new " + page);
    }
}

// A folder's flush result from the ring: a real error stops the run after the renames, every
// page with its line, and the error names every page of the commit in that folder and no other;
// a file system that flushes no folder is a warning, and the run goes on.
TEST(CommitFlushOrderTest, AFolderFlushResultStopsTheRunOrWarns) {
    struct Case {
        const char* name;
        int error;
        RunEnd end;
    };
    // EINVAL and EOPNOTSUPP stand for a file system that cannot flush a folder, EIO for a flush
    // that was tried and failed.
    for (const Case& c : {Case{"an error of the disk", EIO, RunEnd::Stopped},
                          Case{"no folder flush", EINVAL, RunEnd::Completed},
                          Case{"no folder flush", EOPNOTSUPP, RunEnd::Completed}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.error));
        const TempDir dir;
        const CurrentDirectory here(dir.Path());
        MakeSite();
        RecordedIo io;
        // Folder b holds two pages that are not neighbours in the list, so the error must gather
        // them by folder. The key is set after MakeSite because canonical needs the folder to
        // exist.
        io.folderErrors[fs::canonical("b").string()] = c.error;
        StepSink sink(io.steps);
        ASSERT_EQ(RunReplacement({"old", "new", ReplaceMode::FirstFound}, io, sink), c.end);
        // The chosen error arrives after the renames, so the new content is in place even where
        // the run stops.
        for (const std::string& page : kPages) {
            EXPECT_EQ(ReadBytes(page), "new " + page) << "every page was renamed";
        }
        if (c.end == RunEnd::Stopped) {
            ASSERT_EQ(sink.errors.size(), 1u);
            EXPECT_NE(sink.errors[0].find("b/1.html, b/2.html"), std::string::npos)
                << sink.errors[0];
            EXPECT_EQ(sink.errors[0].find("a/1.html"), std::string::npos) << sink.errors[0];
            EXPECT_TRUE(sink.warnings.empty());
        } else {
            ASSERT_EQ(sink.warnings.size(), 1u);
            EXPECT_NE(sink.warnings[0].find(fs::canonical("b").string()), std::string::npos);
        }
        // Checked for both outcomes: a stopped run still logs the pages it has already renamed,
        // those in the failing folder included.
        for (const std::string& page : kPages) {
            EXPECT_NE(sink.log.find("Файл " + page + " обработан."), std::string::npos) << page;
        }
    }
}

}  // namespace
