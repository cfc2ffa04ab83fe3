#include "CFile.h"
#include "FaultyIo.h"
#include "FileByFile.h"
#include "FileList.h"
#include "PageReadAhead.h"
#include "ReplacementPass.h"
#include "RewriteGroup.h"
#include "SizeRefusal.h"
#include "TempDir.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A page of 64 bytes, with the text to find near its start and its end.
const std::string kPage = "zz<b>" + std::string(54, 'z') + "<b>zz";

// Hears what a batch run's extras hear, reading contents or not, and asks a copy of the old
// content where it is given one.
class Watching : public PassObserver {
  public:
    bool reads = false;
    std::string copy;
    PageStore* pages = nullptr;
    std::vector<SizeRefusal> refused;
    std::vector<int> notOpened;

    bool ReadsContents() const override { return reads; }
    PageStore* Pages() override { return pages; }
    bool BeforeRewrite(const CString&, const CheckedFile&, std::string_view, std::string_view,
                       rewriting::Prerequisites* prerequisites) override {
        if (!copy.empty() && prerequisites != nullptr) {
            prerequisites->copiesOfOldContent.push_back(copy);
        }
        return true;
    }
    void OnSizeRefused(const CString&, const SizeRefusal& refusal) override {
        refused.push_back(refusal);
    }
    void OnFileNotOpened(const CString&, int cause) override { notOpened.push_back(cause); }
};

// A preview that keeps nothing and streams nothing, as one does for a page listed twice.
class KeptNowhere : public PageStore {
  public:
    CString Load(CFile& file) override { return file.ReadAll(); }
    bool Store(const CString&, CFile& file, std::string_view, std::string_view) override {
        file.Close();
        return true;
    }
};

// Counts the bytes read from files, by any call.
class CountingIo : public FileIo {
  public:
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        return Counted(FileIo::Read(fd, buffer, length));
    }
    ssize_t PRead(int fd, void* buffer, std::size_t length, off_t offset) override {
        return Counted(FileIo::PRead(fd, buffer, length, offset));
    }
    ssize_t CopyFileRange(int in, off_t* inOffset, int out, std::size_t length) override {
        return Counted(FileIo::CopyFileRange(in, inOffset, out, length));
    }
    std::uint64_t bytesRead = 0;

  private:
    ssize_t Counted(ssize_t got) {
        bytesRead += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        return got;
    }
};

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

// A way a pass comes to hold a page whole, with one edit unless it says otherwise.
struct HeldRoute {
    const char* name;
    bool severalEdits = false;
    bool readsContents = false;
    bool twoNames = false;
    bool fileByFile = false;
    bool preview = false;
    // A call that fails as the group stages the page, sending it another route after it was
    // searched in chunks.
    std::optional<FaultyIo::Call> staging = {};
    int error = 0;
    // A copy of its old content asked for, to last before the page changes.
    bool askCopy = false;
};

void PrintTo(const HeldRoute& route, std::ostream* out) {
    *out << route.name;
}

class HeldWhole : public testing::TestWithParam<HeldRoute> {};

// On every route that holds a page whole, a page of the most the pass may hold goes through, and
// one a byte larger is left as it was, unread or dropped before it changed, with nothing beside
// it but what was asked to last before it changed; the observer hears the sizes that decided it.
TEST_P(HeldWhole, APageLargerThanThePassMayHoldIsLeftAsItIs) {
    const HeldRoute& route = GetParam();
    for (const std::size_t most : {kPage.size(), kPage.size() - 1}) {
        const bool refused = most < kPage.size();
        SCOPED_TRACE(refused ? "one byte over" : "at the most");
        TempDir dir;
        const std::string path = dir / "a.html";
        WriteBytes(path, kPage);
        if (route.twoNames) {
            ASSERT_EQ(::link(path.c_str(), (dir / "b.html").c_str()), 0);
        }
        const ino_t before = InodeOf(path);
        std::unique_ptr<FileIo> io =
            route.staging ? std::make_unique<FaultyIo>(*route.staging, route.error, 1,
                                                       FaultyIo::Times::FromThenOn)
                          : std::make_unique<FileIo>();
        RewriteGroup group(*io);
        FileByFile fileByFile(*io);
        PageCommitter& committer =
            route.fileByFile ? static_cast<PageCommitter&>(fileByFile) : group;
        std::vector<Edit> edits = {{"<b>", "<i>"}};
        if (route.severalEdits) {
            edits.push_back({"{{never}}", "q"});
        }
        ReplacementPass pass(EditSequence(edits), *io, committer, {16, 3, most});
        Watching observer;
        observer.reads = route.readsContents;
        KeptNowhere preview;
        observer.pages = route.preview ? &preview : nullptr;
        if (route.askCopy) {
            observer.copy = dir / "saved";
        }
        const PassResult result = pass.Pass(path, ReplaceMode::AllFound, &observer);
        if (!refused) {
            EXPECT_EQ(result.outcome, PassOutcome::FileProcessed);
            EXPECT_TRUE(observer.refused.empty());
            continue;
        }
        EXPECT_EQ(result.outcome, PassOutcome::FileNotOpened);
        EXPECT_EQ(result.next, PassResult::Next::Done);
        ASSERT_EQ(observer.refused.size(), 1u);
        EXPECT_EQ(observer.refused[0].kind, SizeRefusal::Kind::TooLargeToHold);
        EXPECT_EQ(observer.refused[0].size, kPage.size());
        EXPECT_EQ(observer.refused[0].bound, most);
        group.StartCommit();
        EXPECT_FALSE(group.FinishCommit().failure);
        EXPECT_EQ(ReadBytes(path), kPage);
        EXPECT_EQ(InodeOf(path), before);
        std::vector<std::string> beside = {"a.html"};
        if (route.twoNames) {
            beside.push_back("b.html");
        }
        if (route.askCopy) {
            beside.push_back("saved");
            EXPECT_EQ(ReadBytes(dir / "saved"), kPage);
        }
        EXPECT_EQ(Names(dir.Path()), beside);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HeldWhole,
    testing::Values(HeldRoute{.name = "several_edits", .severalEdits = true},
                    HeldRoute{.name = "an_observer_that_reads_contents", .readsContents = true},
                    HeldRoute{.name = "two_names_rewritten_in_place", .twoNames = true},
                    HeldRoute{.name = "a_committer_that_writes_no_versions", .fileByFile = true},
                    HeldRoute{.name = "a_preview_that_cannot_stream", .preview = true},
                    HeldRoute{.name = "sent_in_place_by_an_owner_not_set",
                              .staging = FaultyIo::Call::Fchown,
                              .error = EPERM},
                    HeldRoute{.name = "sent_to_commit_first_by_a_full_disk",
                              .staging = FaultyIo::Call::Write,
                              .error = ENOSPC,
                              .askCopy = true}),
    [](const testing::TestParamInfo<HeldRoute>& info) { return std::string(info.param.name); });

// Files whose status claims 100 bytes, whatever they hold, as a page that grows after its look.
class ClaimsSmall : public FileIo {
  public:
    int Fstat(int fd, struct stat* status) override {
        const int result = FileIo::Fstat(fd, status);
        if (result == 0 && S_ISREG(status->st_mode)) {
            status->st_size = 100;
        }
        return result;
    }
};

// A helper reads no more of a page than it reads ahead, however small the page claims to be: a
// page found longer is left for the run, which opens and reads it itself, within its own most.
TEST(ReadAhead, APageLongerThanAHelperReadsIsLeftToTheRun) {
    TempDir dir;
    const std::string path = dir / "a.html";
    const std::string page = std::string(1u << 20, 'z') + "<b>";
    WriteBytes(path, page);
    ClaimsSmall io;
    RewriteGroup group(io);
    ReplacementPass pass("<b>", "<i>", io, group);
    FileList list;
    list.Add(path);
    list.Add(path);
    PageReadAhead ahead;
    {
        ListReadAhead helpers(io, pass.Folders(), pass.Changes(), list, pass.Edits(),
                              ReplaceMode::AllFound, 1, false, 0);
        ahead = helpers.Take(0);
    }
    EXPECT_FALSE(ahead.file);
    EXPECT_EQ(ahead.openError, EFBIG);
    EXPECT_FALSE(ahead.read);
    EXPECT_EQ(pass.Pass(path, ReplaceMode::AllFound, nullptr, &ahead).outcome,
              PassOutcome::FileProcessed);
    group.StartCommit();
    EXPECT_FALSE(group.FinishCommit().failure);
    EXPECT_EQ(ReadBytes(path), std::string(1u << 20, 'z') + "<i>");
}

// A page of `holes` bytes of holes followed by `data`, written after the holes.
void WriteWithHoles(const std::string& path, std::size_t holes, const std::string& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(holes)),
              static_cast<ssize_t>(data.size()));
    ::close(fd);
}

// A page that claims far more than it holds on disk is left as it is before a byte of it is
// read, on the streamed route as on those that hold it whole, with its sizes told; one with
// fewer holes, or with blocks enough beside them, is edited.
TEST(MostlyHoles, APageMostlyOfHolesIsLeftUnreadOnEveryRoute) {
    struct Page {
        const char* name;
        std::size_t holes;
        std::size_t data;
        bool refused;
    };
    struct Route {
        const char* name;
        bool severalEdits;
        bool twoNames;
    };
    for (const Page& page : {Page{"two_megabytes_of_holes", 2u << 20, 0, true},
                             Page{"one_megabyte_of_holes", 1u << 20, 0, false},
                             Page{"as_much_data_as_holes", 2u << 20, 2u << 20, false}}) {
        for (const Route& route :
             {Route{"streamed", false, false}, Route{"several_edits", true, false},
              Route{"two_names", false, true}}) {
            SCOPED_TRACE(std::string(page.name) + " " + route.name);
            TempDir dir;
            const std::string path = dir / "a.html";
            const std::string data = std::string(page.data, 'z') + "<b>zz";
            WriteWithHoles(path, page.holes, data);
            if (route.twoNames) {
                ASSERT_EQ(::link(path.c_str(), (dir / "b.html").c_str()), 0);
            }
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            CountingIo io;
            RewriteGroup group(io);
            std::vector<Edit> edits = {{"<b>", "<i>"}};
            if (route.severalEdits) {
                edits.push_back({"{{never}}", "q"});
            }
            ReplacementPass pass(EditSequence(edits), io, group, {1024, 4096, 64u << 20});
            Watching observer;
            PassResult result = pass.Pass(path, ReplaceMode::AllFound, &observer);
            if (result.next == PassResult::Next::StoreAfterCommit) {
                rewriting::RewriteInPlaceAfterPrerequisites(*result.page, io);
            }
            group.StartCommit();
            EXPECT_FALSE(group.FinishCommit().failure);
            if (!page.refused) {
                EXPECT_EQ(result.outcome, PassOutcome::FileProcessed);
                EXPECT_TRUE(observer.refused.empty());
                continue;
            }
            EXPECT_EQ(result.outcome, PassOutcome::FileNotOpened);
            EXPECT_EQ(io.bytesRead, 0u);
            ASSERT_EQ(observer.refused.size(), 1u);
            EXPECT_EQ(observer.refused[0].kind, SizeRefusal::Kind::MostlyHoles);
            EXPECT_EQ(observer.refused[0].size, page.holes + data.size());
            EXPECT_EQ(observer.refused[0].bound,
                      static_cast<std::uint64_t>(status.st_blocks) * 512);
            EXPECT_EQ(ReadBytes(path), std::string(page.holes, '\0') + data);
        }
    }
}

// An observer that words no refusal of its own hears of one as a page not opened, for EFBIG.
TEST(MostlyHoles, AnObserverOfNoWordsOfItsOwnHearsOfAPageNotOpened) {
    TempDir dir;
    WriteWithHoles(dir / "a.html", 4u << 20, "<b>");
    class NotOpened : public PassObserver {
      public:
        void OnFileNotOpened(const CString&, int cause) override { causes.push_back(cause); }
        std::vector<int> causes;
    };
    FileIo io;
    RewriteGroup group(io);
    ReplacementPass pass("<b>", "<i>", io, group);
    NotOpened observer;
    EXPECT_EQ(pass.Pass(dir / "a.html", ReplaceMode::AllFound, &observer).outcome,
              PassOutcome::FileNotOpened);
    EXPECT_EQ(observer.causes, std::vector<int>{EFBIG});
}

// The blocks a page takes show holes only where the file system's map of them agrees: a page
// stored compressed takes fewer blocks than it holds bytes, with no hole in it, and is read.
TEST(MostlyHoles, APageOfFewBlocksAndNoHolesIsNoSuchPage) {
    TempDir dir;
    WriteBytes(dir / "dense.html", std::string(4u << 20, 'z'));
    WriteWithHoles(dir / "sparse.html", 4u << 20, "<b>");
    FileIo io;
    for (const auto& [name, holes] : {std::pair{"dense.html", false}, {"sparse.html", true}}) {
        SCOPED_TRACE(name);
        const UniqueFd fd(io, io.Open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        ASSERT_EQ(io.Fstat(fd.Get(), &status), 0);
        status.st_blocks = 8;  // as a file system that compresses it would count them
        EXPECT_EQ(MostlyHoles(io, fd.Get(), status).has_value(), holes);
        EXPECT_EQ(io.Seek(fd.Get(), 0, SEEK_CUR), 0) << "the page is read from where it was";
    }
}

// The words of a refusal name the sizes that decided it, each in the unit it reaches.
TEST(SizeRefusalText, NamesTheSizesThatDecidedIt) {
    EXPECT_EQ(SizeRefusalText({SizeRefusal::Kind::TooLargeToHold, 300u << 20, 128u << 20}),
              "файл слишком велик, чтобы держать его в памяти целиком: в нём 300 МБ, а целиком "
              "держится не больше 128 МБ");
    EXPECT_EQ(SizeRefusalText({SizeRefusal::Kind::MostlyHoles, (1u << 30) + (1u << 29), 4096}),
              "файл разрежен: в нём 1,5 ГБ, а на диске он занимает 4 КБ, и его копия заполнила "
              "бы диск нулями");
    EXPECT_EQ(SizeRefusalText({SizeRefusal::Kind::TooLargeToHold, 64, 63}),
              "файл слишком велик, чтобы держать его в памяти целиком: в нём 64 Б, а целиком "
              "держится не больше 63 Б");
}

}  // namespace
