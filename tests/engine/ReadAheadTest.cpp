#include "AclText.h"
#include "FileByFile.h"
#include "RecordingSink.h"
#include "ReplacementPass.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kAttribute = "user.origin";

// What a page holds and has: its content, mode, ACL and attribute.
std::string Described(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    std::string value(64, '\0');
    const ssize_t size = ::getxattr(path.c_str(), kAttribute, value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return ReadBytes(path) + " | mode " + std::to_string(status.st_mode & 07777) + " | " +
           AclText(path) + " | " + value;
}

// A site whose list meets its files in every way a run can: pages in folders, listed again
// right away and much later, by a link and by a second name, through a folder that is a link,
// missing, a folder, read-only, with an untrusted saved copy beside it, larger than a helper
// reads ahead, and each "2020" becoming "2020-2026", so that a page read before its own rewrite
// shows in its content. The pages have modes, attributes and ACLs of their own, and one folder
// a default ACL that a new file there takes unless told otherwise.
void MakeSite(unsigned seed) {
    std::mt19937 pick(seed);
    std::vector<std::string> files;
    const mode_t modes[] = {0644, 0640, 0604, 0664};
    for (int folder = 0; folder < 4; ++folder) {
        fs::create_directory("d" + std::to_string(folder));
        for (int page = 0; page < 8; ++page) {
            const std::string path =
                "d" + std::to_string(folder) + "/p" + std::to_string(page) + ".html";
            WriteBytes(path, page % 3 == 0 ? "no year here" : "Copyright 2020, page " + path);
            ::chmod(path.c_str(), modes[page % 4]);
            if (page % 2 == 1) {
                ::setxattr(path.c_str(), kAttribute, path.data(), path.size(), 0);
            }
            files.push_back(path);
        }
    }
    const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> shared(
        acl_from_text("u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---"), &acl_free);
    acl_set_file("d0/p2.html", ACL_TYPE_ACCESS, shared.get());
    acl_set_file("d3", ACL_TYPE_DEFAULT, shared.get());
    WriteBytes("large.html", std::string(300 * 1024, 'x') + " 2020");
    fs::create_symlink("d0/p1.html", "link.html");
    fs::create_directory_symlink("d1", "dlink");
    fs::create_hard_link("d2/p2.html", "second.html");
    WriteBytes("readonly.html", "Copyright 2020");
    ::chmod("readonly.html", 0444);
    WriteBytes("guarded.html", "Copyright 2020");
    WriteBytes(".guarded.html.vantrel-old", "not made by the program");
    ::chmod(".guarded.html.vantrel-old", 0666);
    const std::vector<std::string> odd = {
        "link.html",     "dlink/p2.html", "second.html", "missing.html", "d3",
        "readonly.html", "guarded.html",  "large.html",  "d2/p2.html"};
    std::vector<std::string> listed;
    for (int entry = 0; entry < 150; ++entry) {
        const bool other = pick() % 5 == 0;
        listed.push_back(other ? odd[pick() % odd.size()] : files[pick() % files.size()]);
        if (pick() % 7 == 0) {
            listed.push_back(listed.back());  // again at once
        }
    }
    std::string list;
    for (const std::string& path : listed) {
        list += ">" + path + "\r\n";
    }
    WriteBytes("List.txt", list + ">");
}

struct Outcome {
    std::string log;
    std::map<std::string, std::string> tree;
    std::string heard;  // what an observer of the passes was told, in order
};

// Writes down where each replacement stood and what each page became, as a run tells them, and
// keeps a copy of what each rewritten page held in saved/, numbered, as a backup does: the copy
// is made from the content as the pass read it, on whichever route the page takes.
class HearingObserver : public PassObserver {
  public:
    explicit HearingObserver(std::string& heard) : m_heard(heard) {}
    void OnReplacement(const ReplacementMade& made) override {
        m_heard += " at " + std::to_string(made.position);
    }
    void OnEdited(const CString& path, std::string_view oldContent, std::string_view newContent,
                  const EditsResult& result) override {
        m_heard += "\n" + path + ": " + std::to_string(result.replacements) + " made, " +
                   std::to_string(oldContent.size()) + " -> " + std::string(newContent) + "\n";
    }
    bool BeforeRewrite(const CString& /*path*/, const CheckedFile& /*page*/,
                       std::string_view oldContent, std::string_view /*newContent*/,
                       rewriting::Prerequisites* prerequisites) override {
        const std::string copy = "saved/" + std::to_string(m_copies++);
        if (prerequisites != nullptr) {
            prerequisites->copiesOfOldContent.push_back(copy);
        } else {
            WriteBytes(copy, std::string(oldContent));
        }
        return true;
    }

  private:
    std::string& m_heard;
    int m_copies = 0;
};

Outcome RunOnFreshSite(unsigned seed, unsigned helpers, ReplaceMode mode, CommitMode commit) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    MakeSite(seed);
    fs::create_directory("saved");
    RecordingSink sink;
    FileIo io;
    RunRequest request{"2020", "2020-2026", mode};
    request.readingHelpers = helpers;
    Outcome outcome;
    HearingObserver observer(outcome.heard);
    RunReplacement(request, io, sink, &observer, commit);
    outcome.log = sink.log;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            outcome.tree[entry.path().string()] = Described(entry.path());
        }
    }
    return outcome;
}

// Reading ahead changes nothing a run does: on lists that meet pages again, under other names and
// through links, the log, every file with its mode, ACL and attributes, the copies of old content
// an observer keeps and what it hears are those of a run that reads each page itself, whether
// the helpers write the new versions (a group's run) or not (each file on its own).
TEST(ReadAhead, ChangesNothingARunDoes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const ReplaceMode mode : {ReplaceMode::FirstFound, ReplaceMode::AllFound}) {
            for (const CommitMode commit : {CommitMode::Grouped, CommitMode::EachFile}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " mode " << static_cast<int>(mode) << " commit "
                             << static_cast<int>(commit));
                const Outcome read = RunOnFreshSite(seed, 3, mode, commit);
                const Outcome expected = RunOnFreshSite(seed, 0, mode, commit);
                EXPECT_EQ(read.log, expected.log);
                EXPECT_EQ(read.tree, expected.tree);
                EXPECT_EQ(read.heard, expected.heard);
            }
        }
    }
}

// A file system mounted at `path` for as long as it lives (`how`: mount's type or --bind and its
// source), where the system allows.
class Mount {
  public:
    Mount(const std::string& path, const std::string& how) : m_path(path) {
        fs::create_directories(m_path);
        m_mounted = std::system(("mount " + how + " " + m_path + " 2>/dev/null").c_str()) == 0;
    }
    ~Mount() {
        if (m_mounted) {
            std::system(("umount " + m_path).c_str());
        }
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return m_mounted; }

  private:
    std::string m_path;
    bool m_mounted = false;
};

// A run with helpers over the pages `listed`, written beforehand with "2020" in each, in the
// current directory; every page is to come out rewritten.
RunEnd RunOverPages(const std::vector<std::string>& listed, unsigned helpers,
                    std::optional<std::uint64_t> roomLeft, RecordingSink& sink) {
    std::string list;
    for (const std::string& path : listed) {
        list += ">" + path + "\r\n";
    }
    WriteBytes("List.txt", list + ">");
    FileIo io;
    RunRequest request{"2020", "2020-2026", ReplaceMode::AllFound};
    request.readingHelpers = helpers;
    request.roomLeftByVersionsAhead = roomLeft;
    return RunReplacement(request, io, sink, nullptr, CommitMode::Grouped);
}

std::vector<std::string> SmallPages(int count, std::size_t size) {
    std::vector<std::string> pages;
    for (int page = 0; page < count; ++page) {
        pages.push_back("p" + std::to_string(page) + ".html");
        WriteBytes(pages.back(),
                   "Copyright 2020, page " + std::to_string(page) + std::string(size, '.'));
    }
    return pages;
}

void ExpectRewritten(const std::vector<std::string>& pages) {
    for (const std::string& path : pages) {
        EXPECT_EQ(ReadBytes(path).substr(0, 20), "Copyright 2020-2026,") << path;
    }
}

// A disk with room for a few new versions at a time, where the helpers may write them down to
// the last byte: they fill it before the run comes to those pages. The run still commits what
// it has, and tries again the page that met the full disk, with the helpers' versions let go:
// every page is rewritten, with the log of a run that reads each page itself.
TEST(ReadAhead, ADiskThatFillsUpAheadOfTheRunLeavesNoPageUnwritten) {
    const TempDir dir;
    std::map<unsigned, std::string> logs;
    for (const unsigned helpers : {3U, 0U}) {
        SCOPED_TRACE(testing::Message() << helpers << " helpers");
        const std::string disk = (dir.Path() / std::to_string(helpers)).string();
        const Mount small(disk, "-t tmpfs -o size=448k tmpfs");
        if (!small.Mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        const CurrentDirectory here(disk);
        const std::vector<std::string> pages = SmallPages(40, 7000);
        RecordingSink sink;
        EXPECT_EQ(RunOverPages(pages, helpers, 0, sink), RunEnd::Completed) << sink.log;
        ExpectRewritten(pages);
        logs[helpers] = sink.log;
    }
    EXPECT_EQ(logs[3], logs[0]);
}

// On a disk near full the helpers write no version ahead, so that the room a page rewritten in
// place needs (a page with a second name, its old content saved beside it) is still there. The
// disk's top folder is closed to others, as a site's own folder is, so that the page's two names
// are not left alone for a folder anybody may write.
TEST(ReadAhead, ADiskNearFullKeepsItsRoomForAPageRewrittenInPlace) {
    const TempDir dir;
    const std::string disk = (dir.Path() / "disk").string();
    const Mount small(disk, "-t tmpfs -o size=1m,mode=0755 tmpfs");
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const CurrentDirectory here(disk);
    std::vector<std::string> pages = SmallPages(60, 8000);
    WriteBytes("linked.html", "Copyright 2020, a page with two names" + std::string(100000, '.'));
    fs::create_hard_link("linked.html", "second.html");
    pages.insert(pages.begin() + 1, "linked.html");
    WriteBytes("filler", std::string(1024 * 1024 - 150 * 1024 - 60 * 8192 - 110 * 1024, 'f'));
    RecordingSink sink;
    EXPECT_EQ(RunOverPages(pages, 3, std::nullopt, sink), RunEnd::Completed) << sink.log;
    ExpectRewritten(pages);
}

// A folder reached through two mounts is one folder to the group, but a file made through one
// mount cannot be linked through the other: a page is rewritten whichever mount its new version
// was written through.
TEST(ReadAhead, AFolderUnderTwoMountsTakesEveryPage) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    fs::create_directory("real");
    const Mount alias("alias", "--bind real");
    if (!alias.Mounted()) {
        GTEST_SKIP() << "cannot bind a folder here";
    }
    std::vector<std::string> pages;
    for (int page = 0; page < 40; ++page) {
        pages.push_back((page % 2 == 0 ? "real/p" : "alias/p") + std::to_string(page) + ".html");
        WriteBytes(pages.back(), "Copyright 2020, page " + std::to_string(page));
    }
    RecordingSink sink;
    EXPECT_EQ(RunOverPages(pages, 3, 0, sink), RunEnd::Completed) << sink.log;
    ExpectRewritten(pages);
}

}  // namespace
