#include "CommitPolicy.h"
#include "FaultyIo.h"
#include "FileByFile.h"
#include "RecordingSink.h"
#include "ReplacementRun.h"
#include "TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Call = FaultyIo::Call;

const std::string kStart = "Начало работы программы.\n\n";
const std::string kEnd = "\nКонец работы программы.";

// The site every comparison starts from. Each page that needs a rewrite sits in a folder of its
// own, so that the n-th call of each kind (and the n-th folder flush) is the n-th page's in
// either mode; a missing page and one lacking the text sit among them, so that the lines of
// files that never join a group are checked too.
constexpr int kPages = 5;
const std::vector<std::string> kListed = {"s0/p.html",  "s1/p.html", "gone.html", "s2/p.html",
                                          "plain.html", "s3/p.html", "s4/p.html"};

std::string Page(int member) {  // counted from 1, as the faults are
    return "s" + std::to_string(member - 1) + "/p.html";
}
std::string OldContent(const std::string& path) {
    return "<p>" + path + " old text</p>";
}
std::string NewContent(const std::string& path) {
    return "<p>" + path + " new text</p>";
}

void MakeSite() {
    std::string list;
    for (const std::string& path : kListed) {
        list += ">" + path + "\r\n";
    }
    WriteBytes("List.txt", list + ">");
    for (int member = 1; member <= kPages; ++member) {
        fs::create_directory("s" + std::to_string(member - 1));
        WriteBytes(Page(member), OldContent(Page(member)));
    }
    WriteBytes("plain.html", "nothing to change here");
}

// The line each listed file gets when its pass goes through.
std::string LineOf(const std::string& path) {
    if (path == "gone.html") {
        return "* Файл " + path + " не найден!\n";
    }
    if (path == "plain.html") {
        return "* В файле " + path + " заданной строки нет!\n";
    }
    return "Файл " + path + " обработан.\n";
}

// The lines of the listed files before `path`, and of `path` too when `including`.
std::string LinesUpTo(const std::string& path, bool including) {
    std::string lines;
    for (const std::string& listed : kListed) {
        if (listed == path && !including) {
            break;
        }
        lines += LineOf(listed);
        if (listed == path) {
            break;
        }
    }
    return lines;
}

// Every name under the current folder, with what it is: a file's content (and its count of
// names when it has more than one), a link's target, or a folder. A temporary left behind, a
// link replaced by a file or two names of one file made two files all show here.
std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        const std::string path = entry.path().lexically_relative(".").string();
        if (entry.is_symlink()) {
            tree[path] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[path] = "folder";
        } else {
            std::string& value = tree[path] = ReadBytes(path);
            if (const auto links = fs::hard_link_count(entry.path()); links > 1) {
                value += " [" + std::to_string(links) + " names]";
            }
        }
    }
    return tree;
}

// What a run left: on disk, and told to the user.
struct Outcome {
    RunEnd end{};
    std::map<std::string, std::string> tree;
    std::string log;
    std::vector<std::string> events;
    std::vector<int> positions;
    std::vector<std::string> errors;
    std::set<std::string> inPlace;  // files whose content changed and whose inode stayed
};

// The inode of every regular file under the current folder that is not a link.
std::map<std::string, ino_t> Inodes() {
    std::map<std::string, ino_t> inodes;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        struct stat status {};
        const std::string path = entry.path().lexically_relative(".").string();
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            inodes[path] = status.st_ino;
        }
    }
    return inodes;
}

// Keeps every file of a site open, so that an inode a rewrite lets go cannot be given to a
// new file while the run goes on, and an inode found again under a name is the file itself.
class HeldOpen {
  public:
    HeldOpen() {
        for (const auto& [path, inode] : Inodes()) {
            m_fds.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        }
    }
    ~HeldOpen() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

  private:
    std::vector<int> m_fds;
};

// Runs over a fresh copy of a site in a folder of its own, with `io` as it is handed over, and
// takes down what it left.
Outcome RunOnFreshSite(const std::function<void()>& makeSite, FileIo& io, CommitMode commit,
                       const std::string& find, const std::string& replace) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    makeSite();
    const auto treeBefore = Tree();
    const auto inodesBefore = Inodes();
    const HeldOpen held;
    RecordingSink sink;
    Outcome outcome;
    outcome.end =
        RunReplacement({find, replace, ReplaceMode::FirstFound}, io, sink, nullptr, commit);
    outcome.tree = Tree();
    for (const auto& [path, inode] : Inodes()) {
        const auto before = inodesBefore.find(path);
        if (before != inodesBefore.end() && before->second == inode &&
            treeBefore.at(path) != outcome.tree.at(path)) {
            outcome.inPlace.insert(path);
        }
    }
    outcome.log = sink.log;
    outcome.events = sink.events;
    outcome.positions = sink.positions;
    outcome.errors = sink.errors;
    return outcome;
}

Outcome RunOnSite(FileIo& io, CommitMode commit) {
    return RunOnFreshSite(MakeSite, io, commit, "old", "new");
}

void ExpectSame(const Outcome& grouped, const Outcome& eachFile) {
    EXPECT_EQ(grouped.end, eachFile.end);
    EXPECT_EQ(grouped.tree, eachFile.tree);
    EXPECT_EQ(grouped.log, eachFile.log);
    EXPECT_EQ(grouped.events, eachFile.events);
    EXPECT_EQ(grouped.positions, eachFile.positions);
    EXPECT_EQ(grouped.errors, eachFile.errors);
    EXPECT_EQ(grouped.inPlace, eachFile.inPlace);
}

// The site as made, but with each page in `renewed` holding its new content: the tree a run
// leaves that rewrote exactly those pages and left nothing behind.
std::map<std::string, std::string> SiteWith(const std::set<int>& renewed) {
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    MakeSite();
    for (const int member : renewed) {
        WriteBytes(Page(member), NewContent(Page(member)));
    }
    return Tree();
}

std::set<int> MembersUpTo(int last) {
    std::set<int> members;
    for (int member = 1; member <= last; ++member) {
        members.insert(member);
    }
    return members;
}

// The run stopped at page `member` as rewriting file by file does where a fault meets it: the
// pages before it rewritten and logged, it and those after it untouched and unlogged, the error
// naming it.
void ExpectStoppedAt(const Outcome& outcome, int member) {
    EXPECT_EQ(outcome.end, RunEnd::Stopped);
    EXPECT_EQ(outcome.log, kStart + LinesUpTo(Page(member), false));
    EXPECT_EQ(outcome.tree, SiteWith(MembersUpTo(member - 1)));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_NE(outcome.errors[0].find(Page(member)), std::string::npos) << outcome.errors[0];
}

// Fails the close of the n-th of the run's own temporary files, closing it all the same. Only
// those closes count: a page's original is closed through the io when rewritten file by file
// but handed to the group's closing thread otherwise, so that counting every close would put
// the n-th on different pages in the two modes.
class TemporaryCloseFault : public FileIo {
  public:
    explicit TemporaryCloseFault(int nth) : m_nth(nth) {}

    int Open(const char* path, int flags, mode_t mode) override {
        const int fd = FileIo::Open(path, flags, mode);
        if (fd >= 0 && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)) {
            m_temporaries.insert(fd);
        }
        return fd;
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        const int fd = FileIo::OpenAt(folder, name, flags, mode);
        if (fd >= 0 && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)) {
            m_temporaries.insert(fd);
        }
        return fd;
    }
    int Close(int fd) override {
        if (m_temporaries.erase(fd) != 0 && ++m_seen == m_nth) {
            FileIo::Close(fd);
            errno = EIO;
            return -1;
        }
        return FileIo::Close(fd);
    }

  private:
    int m_nth;
    int m_seen = 0;
    std::set<int> m_temporaries;
};

bool MakesAnonymousFiles() {
    const TempDir dir;
    const int fd = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

struct Phase {
    const char* name;
    std::function<std::unique_ptr<FileIo>(int nth)> makeIo;
    bool needsAnonymousFiles = false;  // the call is made only for a file made without a name
};

std::unique_ptr<FileIo> Failing(Call call, int error, int nth) {
    return std::make_unique<FaultyIo>(call, error, nth);
}

const Phase kPhases[] = {
    {"CreatingTheTemporary", [](int n) { return Failing(Call::OpenTemporary, EIO, n); }},
    {"Writing", [](int n) { return Failing(Call::Write, EIO, n); }},
    {"GivingTheMode", [](int n) { return Failing(Call::Fchmod, EIO, n); }},
    {"Flushing", [](int n) { return Failing(Call::Fdatasync, EIO, n); }},
    // A full disk met by the flush, once the group is made, is not tried again.
    {"FlushingOnAFullDisk", [](int n) { return Failing(Call::Fdatasync, ENOSPC, n); }},
    {"NamingTheTemporary", [](int n) { return Failing(Call::Link, EIO, n); }, true},
    {"ClosingTheTemporary", [](int n) { return std::make_unique<TemporaryCloseFault>(n); }},
    {"Renaming", [](int n) { return Failing(Call::Rename, EIO, n); }},
};

// A fault at any step of any page leaves, in a group, just what rewriting file by file leaves:
// the pages before it rewritten and logged, it and those after it untouched and unlogged,
// nothing beside them, and the same error.
class GroupCommitFaultTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GroupCommitFaultTest, LeavesWhatRewritingFileByFileLeaves) {
    const auto [phaseIndex, member] = GetParam();
    const Phase& phase = kPhases[phaseIndex];
    if (phase.needsAnonymousFiles && !MakesAnonymousFiles()) {
        GTEST_SKIP() << "the temporary folder makes no anonymous files";
    }
    const auto eachFileIo = phase.makeIo(member);
    const Outcome eachFile = RunOnSite(*eachFileIo, CommitMode::EachFile);
    const auto groupedIo = phase.makeIo(member);
    const Outcome grouped = RunOnSite(*groupedIo, CommitMode::Grouped);

    // The fault is met by the page it is meant for, file by file: the comparison stands on it.
    ExpectStoppedAt(eachFile, member);

    ExpectSame(grouped, eachFile);
}

INSTANTIATE_TEST_SUITE_P(EveryPhaseOfEveryPage, GroupCommitFaultTest,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kPhases))),
                                          testing::Range(1, kPages + 1)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kPhases[std::get<0>(info.param)].name) + "_Page" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The table above rests on the n-th write being the n-th page's new content in both modes.
TEST(GroupCommitTest, EachWriteIsThePagesNewContentInListOrderInBothModes) {
    class WriteRecorder : public FileIo {
      public:
        std::vector<std::string> writes;
        ssize_t Write(int fd, const void* data, std::size_t length) override {
            writes.emplace_back(static_cast<const char*>(data), length);
            return FileIo::Write(fd, data, length);
        }
    };
    std::vector<std::string> expected;
    for (int member = 1; member <= kPages; ++member) {
        expected.push_back(NewContent(Page(member)));
    }
    for (const CommitMode commit : {CommitMode::EachFile, CommitMode::Grouped}) {
        WriteRecorder io;
        EXPECT_EQ(RunOnSite(io, commit).end, RunEnd::Completed);
        EXPECT_EQ(io.writes, expected);
    }
}

// Notes, at each write of a page's new content, how many pages hold theirs already.
class RenewedAtEachWrite : public FaultyIo {
  public:
    using FaultyIo::FaultyIo;
    std::map<std::string, int> renewed;  // by the content written, at its last write

    ssize_t Write(int fd, const void* data, std::size_t length) override {
        int count = 0;
        for (int member = 1; member <= kPages; ++member) {
            count += ReadBytes(Page(member)) == NewContent(Page(member));
        }
        renewed[std::string(static_cast<const char*>(data), length)] = count;
        return FaultyIo::Write(fd, data, length);
    }
};

// A full disk, or a lack of descriptors, while a page is made ready may be the group's own
// doing: the group commits and the page is tried once more, so that the run goes on. File by
// file there is nothing to give back, and the run stops at the page.
TEST(GroupCommitTest, ALackOfRoomWhileAPageIsPreparedIsOvercomeOnlyInAGroup) {
    struct Case {
        const char* name;
        Call call;
        int error;
    };
    const Case cases[] = {
        {"a full disk while writing", Call::Write, ENOSPC},
        {"a used-up quota while writing", Call::Write, EDQUOT},
        {"no descriptor left to the process", Call::OpenTemporary, EMFILE},
        {"no descriptor left to the system", Call::OpenTemporary, ENFILE},
    };
    std::string allLines;
    for (const std::string& path : kListed) {
        allLines += LineOf(path);
    }
    const int third = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenewedAtEachWrite groupedIo(c.call, c.error, third);
        const Outcome grouped = RunOnSite(groupedIo, CommitMode::Grouped);
        // The page was tried again once the pages before it were in place.
        EXPECT_EQ(groupedIo.renewed[NewContent(Page(third))], third - 1);
        EXPECT_EQ(grouped.end, RunEnd::Completed);
        EXPECT_EQ(grouped.log, kStart + allLines + kEnd);
        EXPECT_EQ(grouped.tree, SiteWith(MembersUpTo(kPages)));
        EXPECT_TRUE(grouped.errors.empty());

        FaultyIo eachFileIo(c.call, c.error, third);
        const Outcome eachFile = RunOnSite(eachFileIo, CommitMode::EachFile);
        ExpectStoppedAt(eachFile, third);
    }
}

// A disk that stays full is not cured by the commit: the group stops at the same page, with the
// same error, as file by file.
TEST(GroupCommitTest, ADiskThatStaysFullStopsBothModesAtTheSamePage) {
    for (int member = 1; member <= kPages; ++member) {
        SCOPED_TRACE("full from page " + std::to_string(member));
        FaultyIo eachFileIo(Call::ShortWrite, 0, member);
        const Outcome eachFile = RunOnSite(eachFileIo, CommitMode::EachFile);
        FaultyIo groupedIo(Call::ShortWrite, 0, member);
        const Outcome grouped = RunOnSite(groupedIo, CommitMode::Grouped);

        ExpectStoppedAt(eachFile, member);
        ExpectSame(grouped, eachFile);
    }
}

// The one designed difference: a folder flushed once for a whole group fails after every page of
// the group took its new content, so each of them has its line, and the error names the first
// page put in that folder. File by file, the run stops right after the page.
TEST(GroupCommitTest, AFolderThatCannotBeFlushedStopsTheRunAfterTheRenames) {
    std::string allLines;
    for (const std::string& path : kListed) {
        allLines += LineOf(path);
    }
    for (int member = 1; member <= kPages; ++member) {
        SCOPED_TRACE("the folder of page " + std::to_string(member));
        const std::string named = "папку с файлом " + Page(member);

        FaultyIo groupedIo(Call::Fsync, EIO, member);
        const Outcome grouped = RunOnSite(groupedIo, CommitMode::Grouped);
        EXPECT_EQ(grouped.end, RunEnd::Stopped);
        EXPECT_EQ(grouped.tree, SiteWith(MembersUpTo(kPages)));
        EXPECT_EQ(grouped.log, kStart + allLines) << "every line, and no end line";
        ASSERT_EQ(grouped.errors.size(), 1u);
        EXPECT_NE(grouped.errors[0].find(named), std::string::npos) << grouped.errors[0];
        EXPECT_EQ(grouped.events.end()[-2], "stopped");

        FaultyIo eachFileIo(Call::Fsync, EIO, member);
        const Outcome eachFile = RunOnSite(eachFileIo, CommitMode::EachFile);
        EXPECT_EQ(eachFile.end, RunEnd::Stopped);
        EXPECT_EQ(eachFile.tree, SiteWith(MembersUpTo(member)));
        EXPECT_EQ(eachFile.log, kStart + LinesUpTo(Page(member), true));
        ASSERT_EQ(eachFile.errors.size(), 1u);
        EXPECT_NE(eachFile.errors[0].find(named), std::string::npos) << eachFile.errors[0];
    }
}

// A file met a second time, under its own name or another, is read as the first pass left it:
// the second replacement finds the text the first one put there.
TEST(GroupCommitTest, AFileMetAgainIsReadWithItsNewContent) {
    const std::string once = "Copyright 2020-2026";
    const std::string twice = "Copyright 2020-2026-2026";
    struct Case {
        const char* name;
        std::function<void()> extra;  // beside a.html and b.html
        std::vector<std::string> listed;
        std::map<std::string, std::string> changed;  // from the tree as made, by the run
    };
    const Case cases[] = {
        {"listed twice in a row", [] {}, {"a.html", "a.html"}, {{"a.html", twice}}},
        {"listed twice with another between",
         [] {},
         {"a.html", "b.html", "a.html"},
         {{"a.html", twice}, {"b.html", once}}},
        {"listed by name and through a link",
         [] { fs::create_symlink("a.html", "link.html"); },
         {"a.html", "link.html"},
         {{"a.html", twice}}},
        {"listed through a link, then by name",
         [] { fs::create_symlink("a.html", "link.html"); },
         {"link.html", "b.html", "a.html"},
         {{"a.html", twice}, {"b.html", once}}},
        {"listed through two folders, one a link to the other",
         [] {
             fs::create_directory("d");
             WriteBytes("d/a.html", "Copyright 2020");
             fs::create_directory_symlink("d", "e");
         },
         {"d/a.html", "e/a.html"},
         {{"d/a.html", twice}}},
        {"listed by two names of one file",
         [] { fs::create_hard_link("a.html", "hard.html"); },
         {"a.html", "hard.html"},
         {{"a.html", twice + " [2 names]"}, {"hard.html", twice + " [2 names]"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto makeSite = [&] {
            WriteBytes("a.html", "Copyright 2020");
            WriteBytes("b.html", "Copyright 2020");
            c.extra();
            std::string list;
            for (const std::string& path : c.listed) {
                list += ">" + path + "\r\n";
            }
            WriteBytes("List.txt", list + ">");
        };
        std::map<std::string, std::string> expected;
        {
            const TempDir dir;
            const CurrentDirectory here(dir.Path());
            makeSite();
            expected = Tree();
        }
        for (const auto& [path, content] : c.changed) {
            expected[path] = content;
        }
        std::string lines;
        for (const std::string& path : c.listed) {
            lines += "Файл " + path + " обработан.\n";
        }

        FileIo io;
        const Outcome eachFile =
            RunOnFreshSite(makeSite, io, CommitMode::EachFile, "2020", "2020-2026");
        const Outcome grouped =
            RunOnFreshSite(makeSite, io, CommitMode::Grouped, "2020", "2020-2026");
        EXPECT_EQ(eachFile.end, RunEnd::Completed);
        EXPECT_EQ(eachFile.log, kStart + lines + kEnd);
        EXPECT_EQ(eachFile.tree, expected);
        ExpectSame(grouped, eachFile);
    }
}

// Refuses to give the n-th new version its owner, as the system does to a process that may not
// set it: that page cannot be replaced by a rename and is rewritten in place instead.
template <typename Io>
class RefusingOwner : public Io {
  public:
    template <typename... Args>
    explicit RefusingOwner(int refused, Args... args) : Io(args...), m_refused(refused) {}

    int Fchown(int fd, uid_t owner, gid_t group) override {
        if (++m_seen == m_refused) {
            errno = EPERM;
            return -1;
        }
        return Io::Fchown(fd, owner, group);
    }

  private:
    int m_refused;
    int m_seen = 0;
};

// A page rewritten in place amid a group takes its turn: the pages before it are in place
// first, as file by file, and the group goes on after it.
TEST(GroupCommitTest, APageRewrittenInPlaceTakesItsTurnInTheGroup) {
    // Notes how many pages hold their new content when a page is first written over in place.
    class Watch : public RefusingOwner<FileIo> {
      public:
        using RefusingOwner<FileIo>::RefusingOwner;
        int renewedAtOverwrite = -1;
        ssize_t PWrite(int fd, const void* data, std::size_t length, off_t offset) override {
            if (renewedAtOverwrite < 0) {
                renewedAtOverwrite = 0;
                for (int member = 1; member <= kPages; ++member) {
                    renewedAtOverwrite += ReadBytes(Page(member)) == NewContent(Page(member));
                }
            }
            return RefusingOwner<FileIo>::PWrite(fd, data, length, offset);
        }
    };
    std::string allLines;
    for (const std::string& path : kListed) {
        allLines += LineOf(path);
    }
    for (int refused = 1; refused <= kPages; ++refused) {
        SCOPED_TRACE("page " + std::to_string(refused) + " rewritten in place");
        Watch eachFileIo(refused);
        const Outcome eachFile = RunOnSite(eachFileIo, CommitMode::EachFile);
        Watch groupedIo(refused);
        const Outcome grouped = RunOnSite(groupedIo, CommitMode::Grouped);

        EXPECT_EQ(eachFile.end, RunEnd::Completed);
        EXPECT_EQ(eachFile.log, kStart + allLines + kEnd);
        EXPECT_EQ(eachFile.tree, SiteWith(MembersUpTo(kPages)));
        EXPECT_EQ(eachFile.inPlace, std::set<std::string>{Page(refused)});
        EXPECT_EQ(eachFileIo.renewedAtOverwrite, refused - 1);
        EXPECT_EQ(groupedIo.renewedAtOverwrite, refused - 1);
        ExpectSame(grouped, eachFile);
    }
}

// A fault anywhere around a page rewritten in place, or in the group's pages before and after
// it, leaves the same in either mode. Each call kind is failed at each of its uses in turn, as
// many as the run makes and one more. A failing close is left out: the new version that could
// not take the page's owner is closed before the closes of the pages before it in a group, and
// after them file by file, so that the n-th close is not the same one in the two modes.
TEST(GroupCommitTest, AFaultAroundAPageRewrittenInPlaceLeavesTheSameInBothModes) {
    constexpr int kRefused = 3;
    constexpr int kMostUses = 7;
    struct Kind {
        const char* name;
        Call call;
    };
    const Kind kinds[] = {
        {"creating a temporary", Call::OpenTemporary},
        {"writing a temporary", Call::Write},
        {"writing over the page", Call::PWrite},
        {"cutting the page to length", Call::Ftruncate},
        {"flushing", Call::Fdatasync},
        {"naming a temporary", Call::Link},
        {"renaming", Call::Rename},
    };
    for (const Kind& kind : kinds) {
        int stopped = 0;
        for (int nth = 1; nth <= kMostUses; ++nth) {
            SCOPED_TRACE(std::string(kind.name) + ", use " + std::to_string(nth));
            RefusingOwner<FaultyIo> eachFileIo(kRefused, kind.call, EIO, nth);
            const Outcome eachFile = RunOnSite(eachFileIo, CommitMode::EachFile);
            RefusingOwner<FaultyIo> groupedIo(kRefused, kind.call, EIO, nth);
            const Outcome grouped = RunOnSite(groupedIo, CommitMode::Grouped);
            ExpectSame(grouped, eachFile);
            stopped += eachFile.end == RunEnd::Stopped;
        }
        EXPECT_GT(stopped, 0) << kind.name << " never failed";
    }
}

// The descriptors the process holds, counted from the system's own list, so that those the
// group's closing thread lets go count too.
std::size_t OpenDescriptors() {
    DIR* const listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(listing)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(listing);
    return count - 1;  // the listing's own
}

// Notes, in one timeline with the sink's lines, every file opened, and the most descriptors the
// process held at the making of a new version, where a group grows.
class WatchingIo : public FileIo {
  public:
    explicit WatchingIo(std::vector<std::string>& timeline) : m_timeline(timeline) {}
    std::size_t peak = 0;

    int Open(const char* path, int flags, mode_t mode) override {
        const int fd = FileIo::Open(path, flags, mode);
        if (fd >= 0) {
            m_timeline.push_back(std::string("open ") + path);
            if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
                peak = std::max(peak, OpenDescriptors());
            }
        }
        return fd;
    }
    // A name opened in an open folder is noted by its path from the current folder.
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        const int fd = FileIo::OpenAt(folder, name, flags, mode);
        if (fd >= 0) {
            const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(folder)) / name;
            m_timeline.push_back(
                "open " + at.lexically_normal().lexically_relative(fs::current_path()).string());
            if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
                peak = std::max(peak, OpenDescriptors());
            }
        }
        return fd;
    }

  private:
    std::vector<std::string>& m_timeline;
};

class TimelineSink : public RecordingSink {
  public:
    explicit TimelineSink(std::vector<std::string>& timeline) : m_timeline(timeline) {}
    LogStatus OnLogAppended(std::string_view text) override {
        m_timeline.push_back("line " + std::string(text));
        return RecordingSink::OnLogAppended(text);
    }

  private:
    std::vector<std::string>& m_timeline;
};

// A long run holds a bounded number of descriptors however many files it rewrites, and its lines
// come while it goes on, not all at its end.
TEST(GroupCommitTest, ALongRunKeepsItsDescriptorsBoundedAndItsLinesFlowing) {
    // Enough files for groups past the largest, so that a group that kept growing would show.
    // The pages held at once, in the commit being flushed and the one joining, are at most
    // twice a commit's, each with its new version and the file it replaces open; besides them,
    // the replaced files of the last commit that the helper thread has yet to close, 16 it has
    // yet to write back, and a few of the run's own.
    constexpr std::size_t kMostPagesHeld = 2 * CommitLimits{}.pages;
    constexpr int kFiles = static_cast<int>(3 * kMostPagesHeld);
    constexpr std::size_t kFewDozen = 48;
    const TempDir dir;
    const CurrentDirectory here(dir.Path());
    fs::create_directory("site");
    std::vector<std::string> paths;
    std::string list;
    std::string lines;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "site/f%04d.html", i);
        paths.emplace_back(name);
        WriteBytes(name, "an old line");
        list += ">" + paths.back() + "\r\n";
        lines += "Файл " + paths.back() + " обработан.\n";
    }
    WriteBytes("List.txt", list + ">");

    std::vector<std::string> timeline;
    WatchingIo io(timeline);
    TimelineSink sink(timeline);
    const std::size_t before = OpenDescriptors();
    EXPECT_EQ(RunReplacement({"old", "new", ReplaceMode::FirstFound}, io, sink), RunEnd::Completed);

    EXPECT_EQ(sink.log, kStart + lines + kEnd);
    for (const std::string& path : paths) {
        ASSERT_EQ(ReadBytes(path), "an new line") << path;
    }
    EXPECT_EQ(Names("site").size(), paths.size()) << "a temporary was left";
    EXPECT_LE(io.peak - before, 2 * kMostPagesHeld + CommitLimits{}.pages + kFewDozen);

    const auto firstLine =
        std::find(timeline.begin(), timeline.end(), "line Файл " + paths.front() + " обработан.\n");
    const auto lastOpened = std::find(timeline.begin(), timeline.end(), "open " + paths.back());
    ASSERT_NE(firstLine, timeline.end());
    ASSERT_NE(lastOpened, timeline.end());
    EXPECT_LT(firstLine, lastOpened) << "the first line waited for the last file";
}

}  // namespace
