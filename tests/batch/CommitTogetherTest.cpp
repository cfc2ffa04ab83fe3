#include "BatchCommands.h"
#include "DirectoryReader.h"
#include "FaultyIo.h"
#include "OneByOneFlushes.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The batch tool's promises as a user meets them together: a backup, the log and the folder
// flushes, with pages that take every route of a group commit (joined, committed first, in
// place).
namespace {

namespace fs = std::filesystem;

const char* const kPages[] = {"a.html", "b.html", "c.html", "d.html"};

std::string Old(const std::string& page) {
    return "<p>2020</p> " + page;
}
std::string New(const std::string& page) {
    return "<p>2020-2026</p> " + page;
}

// A stream whose writes fail from the n-th on (counting from 1), as standard output on a disk
// that fills up; what got through before is kept.
class FailingStream {
  public:
    explicit FailingStream(int failFrom) : m_failFrom(failFrom) {
        const cookie_io_functions_t calls{nullptr, &FailingStream::WriteCall, nullptr, nullptr};
        m_file = ::fopencookie(this, "w", calls);
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    }
    ~FailingStream() {
        m_failFrom = 0;
        std::fclose(m_file);
    }
    FailingStream(const FailingStream&) = delete;
    FailingStream& operator=(const FailingStream&) = delete;

    std::FILE* File() const { return m_file; }
    const std::string& Written() const { return m_written; }

  private:
    static ssize_t WriteCall(void* cookie, const char* data, std::size_t size) {
        auto& self = *static_cast<FailingStream*>(cookie);
        if (self.m_failFrom != 0 && ++self.m_calls >= self.m_failFrom) {
            errno = ENOSPC;
            return -1;
        }
        self.m_written.append(data, size);
        return static_cast<ssize_t>(size);
    }

    int m_failFrom;
    int m_calls = 0;
    std::FILE* m_file = nullptr;
    std::string m_written;
};

std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class CommitTogetherTest : public testing::Test {
  protected:
    CommitTogetherTest() : m_here(m_dir.Path()), m_err(std::tmpfile()) {}
    ~CommitTogetherTest() override { std::fclose(m_err); }

    void MakeSite(const std::string& list) {
        for (const char* page : kPages) {
            WriteBytes(page, Old(page));
        }
        WriteBytes("List.txt", list);
    }
    int RunTool(FileIo& io, std::FILE* out, bool backup) {
        BatchOptions options;
        options.find = "2020";
        options.replace = "2020-2026";
        if (backup) {
            options.backupFolder = "undo";
        }
        return RunReplaceCommand(options, {out, m_err, false}, io);
    }
    int Restore() {
        BatchOptions options;
        options.restoreFolder = "undo";
        FileIo io;
        std::FILE* out = std::tmpfile();
        const int status = RunRestoreCommand(options, {out, m_err, false}, io);
        std::fclose(out);
        return status;
    }
    std::string Err() const { return ReadAll(m_err); }
    void ClearErr() {
        std::fseek(m_err, 0, SEEK_SET);
        ASSERT_EQ(::ftruncate(::fileno(m_err), 0), 0);
    }

    TempDir m_dir;
    CurrentDirectory m_here;
    std::FILE* m_err;
};

// Refuses every new version its owner, as the system refuses a member of the pages' group who
// is not root: every page is rewritten in place.
class NotTheOwner : public FileIo {
  public:
    int Fchown(int, uid_t, gid_t) override {
        errno = EPERM;
        return -1;
    }
};

// Refuses every flush of a folder with `error`, as a file system that gives folders no flush
// answers (EINVAL); files are flushed as usual, one call each.
class FolderFlushRefused : public FileIo {
  public:
    explicit FolderFlushRefused(int error) : m_error(error) {}
    int Fsync(int fd) override {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            errno = m_error;
            return -1;
        }
        return FileIo::Fsync(fd);
    }
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing&) override {
        return OneByOneFlushes::Start(*this, std::move(fds));
    }

  private:
    int m_error;
};

// However a page is rewritten (with its group, in place, or again after a full disk), its old
// content is saved first, so that the restore puts every page back.
TEST_F(CommitTogetherTest, EveryPageRewrittenWithABackupIsRestored) {
    struct Case {
        const char* name;
        std::function<void()> extra;
        std::function<std::unique_ptr<FileIo>()> io;
    };
    const Case cases[] = {
        {"pages whose owner a new version cannot take", [] {},
         [] { return std::make_unique<NotTheOwner>(); }},
        {"a page with a second name", [] { fs::create_hard_link("b.html", "b2.html"); },
         [] { return std::make_unique<FileIo>(); }},
        // The writes go copy, page, copy, page: the fourth is the second page's new version.
        {"a page tried again after a full disk", [] {},
         [] { return std::make_unique<FaultyIo>(FaultyIo::Call::Write, ENOSPC, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("undo");
        fs::remove("b2.html");
        ClearErr();
        MakeSite(">a.html\n>b.html\n>c.html\n>d.html\n>\n");
        c.extra();
        const auto io = c.io();
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(RunTool(*io, out, true), kRunEnded) << Err();
        std::fclose(out);
        for (const char* page : kPages) {
            EXPECT_EQ(ReadBytes(page), New(page)) << page;
        }

        EXPECT_EQ(Restore(), kRunEnded) << Err();
        for (const char* page : kPages) {
            EXPECT_EQ(ReadBytes(page), Old(page)) << page;
        }
    }
}

// A log that fails at any of its writes stops the run, and every page that holds its new
// content has its line in what got out, or is named on standard error, one line each; no page
// changes after the failure is met.
TEST_F(CommitTogetherTest, ALogThatFailsLeavesNoRewrittenPageUnnamed) {
    // a.html is read again: the group commits before it, and again at the end.
    const std::string list = ">a.html\n>b.html\n>a.html\n>c.html\n>d.html\n>\n";
    int stopped = 0;
    for (int failFrom = 1; failFrom <= 4; ++failFrom) {
        SCOPED_TRACE("the log's write " + std::to_string(failFrom) + " fails");
        MakeSite(list);
        ClearErr();
        FileIo io;
        const FailingStream out(failFrom);
        const int status = RunTool(io, out.File(), false);
        const std::string err = Err();
        if (status == kRunEnded) {
            continue;
        }
        ++stopped;
        EXPECT_EQ(status, kRunStopped);
        EXPECT_NE(err.find("Не удалось вывести журнал"), std::string::npos) << err;
        for (const char* page : kPages) {
            if (ReadBytes(page) == Old(page)) {
                continue;
            }
            const std::string line = std::string("Файл ") + page + " обработан.";
            const bool logged = out.Written().find(line) != std::string::npos;
            const std::string named = std::string("* Файл ") + page + " обработан, но";
            EXPECT_TRUE(logged || Occurrences(err, named) == 1)
                << page << " holds its new content unnamed\n"
                << err;
        }
    }
    EXPECT_GT(stopped, 1);
}

// A file system that gives its folders no flush (EINVAL, as VirtualBox's shared folders answer)
// does not stop the run: each such folder is named once on standard error, whatever number of
// commits it meets. A real error of the folder's flush still stops the run.
TEST_F(CommitTogetherTest, AFolderWithoutAFlushIsNamedOnceAndTheRunGoesOn) {
    fs::create_directory("sub");
    const std::string list = ">a.html\n>sub/b.html\n>a.html\n>sub/b.html\n>c.html\n>\n";
    for (const int error : {EINVAL, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        MakeSite(list);
        WriteBytes("sub/b.html", Old("b.html"));
        ClearErr();
        FolderFlushRefused io(error);
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(RunTool(io, out, false), kRunEnded) << Err();
        std::fclose(out);
        EXPECT_EQ(ReadBytes("a.html"), "<p>2020-2026-2026</p> a.html");
        EXPECT_EQ(ReadBytes("sub/b.html"), "<p>2020-2026-2026</p> b.html");
        const std::string err = Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        EXPECT_NE(err.find(fs::canonical("sub").string()), std::string::npos) << err;
    }

    // Every page the commit put in the folder is named: none of their new names may last.
    MakeSite(">a.html\n>b.html\n>c.html\n>\n");
    ClearErr();
    FolderFlushRefused failing(EIO);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunTool(failing, out, false), kRunStopped);
    std::fclose(out);
    EXPECT_EQ(Err(),
              "Не удалось сохранить на диск папку с файлами a.html, b.html, c.html: ошибка "
              "ввода-вывода. Новое содержимое этих файлов уже записано, но может не пережить "
              "отключение питания.\n");
}

// Where no folder can be flushed, the commands that make files beside the pages go on as a run
// does: the backup, its restore and a list written to a file each end as they would elsewhere,
// with everything written, and name each folder they made a name in once.
TEST_F(CommitTogetherTest, EveryCommandGoesOnWhereNoFolderCanBeFlushed) {
    const auto warning = [](const std::string& folder) {
        return "Предупреждение: папку " + folder +
               " нельзя сохранить на диск: её файловая система этого не умеет, и новые имена "
               "файлов в ней могут не пережить отключение питания.";
    };
    const auto lines = [this] {
        std::multiset<std::string> found;
        std::istringstream err(Err());
        for (std::string line; std::getline(err, line);) {
            found.insert(line);
        }
        return found;
    };
    fs::create_directory("sub");
    MakeSite(">a.html\n>sub/b.html\n>c.html\n>\n");
    WriteBytes("sub/b.html", Old("b.html"));
    const std::string site = fs::canonical(".").string();
    const std::string sub = fs::canonical("sub").string();
    FolderFlushRefused io(EINVAL);

    BatchOptions run;
    run.find = "2020";
    run.replace = "2020-2026";
    run.backupFolder = "undo";
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunReplaceCommand(run, {out, m_err, false}, io, io), kRunEnded) << Err();
    std::fclose(out);
    EXPECT_EQ(ReadBytes("a.html"), New("a.html"));
    EXPECT_EQ(ReadBytes("sub/b.html"), New("b.html"));
    EXPECT_EQ(lines(),
              (std::multiset<std::string>{warning(site + "/undo"), warning(site + "/undo/content"),
                                          warning(site), warning(sub)}));

    ClearErr();
    BatchOptions restore;
    restore.restoreFolder = "undo";
    out = std::tmpfile();
    EXPECT_EQ(RunRestoreCommand(restore, {out, m_err, false}, io), kRunEnded) << Err();
    std::fclose(out);
    EXPECT_EQ(ReadBytes("a.html"), Old("a.html"));
    EXPECT_EQ(ReadBytes("sub/b.html"), Old("b.html"));
    EXPECT_EQ(lines(), (std::multiset<std::string>{warning(site), warning(sub)}));

    ClearErr();
    BatchOptions list;
    list.action = BatchOptions::Action::List;
    list.list.folders = {"sub"};
    list.listOutput = "L2.txt";
    DirectoryReader reader;
    EXPECT_EQ(RunListCommand(list, {stdout, m_err, false}, reader, io), kRunEnded) << Err();
    EXPECT_EQ(ReadBytes("L2.txt"), ">sub/b.html\r\n>\r\n");
    EXPECT_EQ(lines(), (std::multiset<std::string>{warning(site)}));
}

}  // namespace
