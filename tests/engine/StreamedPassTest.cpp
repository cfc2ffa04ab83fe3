#include "CFileException.h"
#include "FaultyIo.h"
#include "ReplacementPass.h"
#include "RewriteGroup.h"
#include "StepByStepPass.h"
#include "TempDir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every page is streamed, three bytes at a time, so that small pages cross many chunk ends.
constexpr StreamingSizes kTiny{0, 3};

struct PassSeen {
    PassOutcome outcome;
    std::size_t replacements;
    std::vector<std::size_t> positions;
    std::optional<MatchRefusal> refusal;  // why a matcher left the page, if one did
};

// Hears of the replacements, as a batch run without extras does; reads no contents.
class Positions : public PassObserver {
  public:
    void OnReplacement(const ReplacementMade& made) override { seen.push_back(made.position); }
    bool ReadsContents() const override { return false; }
    std::vector<std::size_t> seen;
};

// One page through a pass of one edit with a group, committed.
PassSeen PassAndCommit(FileIo& io, const std::string& path, const Edit& edit, ReplaceMode mode,
                       StreamingSizes sizes) {
    RewriteGroup group(io);
    ReplacementPass pass(EditSequence({edit}), io, group, sizes);
    Positions observer;
    PassResult result = pass.Pass(path, mode, &observer);
    if (result.next == PassResult::Next::StoreAfterCommit) {
        rewriting::RewriteInPlaceAfterPrerequisites(*result.page, io);
    }
    group.StartCommit();
    const RewriteGroup::Committed committed = group.FinishCommit();
    if (committed.failure) {
        RaiseCommitFailure(*committed.failure);
    }
    const EditsResult& edits = pass.LastResult();
    return {result.outcome, edits.replacements, observer.seen,
            edits.matchMiss ? std::optional<MatchRefusal>(edits.matchMiss->refusal) : std::nullopt};
}

PassSeen PassAndCommit(FileIo& io, const std::string& path, const std::string& find,
                       const std::string& replacement, ReplaceMode mode, StreamingSizes sizes) {
    return PassAndCommit(io, path, Edit{find, replacement}, mode, sizes);
}

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

std::size_t EntriesIn(const std::string& folder) {
    std::size_t count = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(dir);
    return count;
}

struct Case {
    const char* name;
    std::string find, replacement, page;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class StreamedPass : public testing::TestWithParam<Case> {
  protected:
    TempDir m_dir;
    FileIo m_io;
};

// The streamed page ends as the whole page does and as the step-by-step rules say, bytes,
// outcome, count and positions alike; a page left alone keeps its very file.
TEST_P(StreamedPass, EndsAsTheWholePagePass) {
    const Case& c = GetParam();
    for (const ReplaceMode mode : {ReplaceMode::FirstFound, ReplaceMode::AllFound}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string whole = m_dir / "whole.html";
        const std::string streamed = m_dir / "streamed.html";
        WriteBytes(whole, c.page);
        WriteBytes(streamed, c.page);
        const ino_t before = InodeOf(streamed);
        const PassSeen expected = PassAndCommit(m_io, whole, c.find, c.replacement, mode, {});
        const PassSeen got = PassAndCommit(m_io, streamed, c.find, c.replacement, mode, kTiny);
        const StepByStepResult reference = StepByStepPass(c.page, c.find, c.replacement, mode);
        EXPECT_EQ(got.outcome, reference.outcome);
        EXPECT_EQ(got.outcome, expected.outcome);
        EXPECT_EQ(got.replacements, expected.replacements);
        EXPECT_EQ(got.positions, expected.positions);
        EXPECT_EQ(ReadBytes(streamed), reference.text);
        EXPECT_EQ(ReadBytes(streamed), ReadBytes(whole));
        EXPECT_EQ(InodeOf(streamed) == before, reference.rewrites == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StreamedPass,
    testing::Values(Case{"several", "<b>", "<i>", "..<b>..<b><b>....<b>"},
                    Case{"across_every_end", "abcd", "xy", "zabcdzzabcdzzzabcdzabcd"},
                    Case{"met_after_replacing", "abcd", "abce", "zabcdzzabcezzabcd"},
                    Case{"met_at_once", "abcd", "abce", "zzzzabcezzzabcd"},
                    Case{"shorter_at_the_end", "abcd", "cd", "zabcdzzzzabcd"},
                    Case{"not_found", "abcd", "xy", "zzzzzzzzzabc"},
                    Case{"at_both_ends", "ab", "abab", "abzzzzzzzab"},
                    Case{"empty", "ab", "x", ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct GuardedRun {
    PassOutcome outcome;
    std::size_t replacements;
    std::optional<std::size_t> missFound;
    std::size_t told;
    std::string bytes;

    bool operator==(const GuardedRun&) const = default;
};

GuardedRun RunGuarded(const std::string& path, const std::string& page, OccurrenceGuard guard,
                      ReplaceMode mode, StreamingSizes sizes) {
    FileIo io;
    WriteBytes(path, page);
    RewriteGroup group(io);
    ReplacementPass pass(EditSequence({{"abcd", "abce"}}, guard), io, group, sizes);
    Positions observer;
    const PassResult result = pass.Pass(path, mode, &observer);
    group.StartCommit();
    group.FinishCommit();
    const EditsResult& edits = pass.LastResult();
    return {result.outcome, edits.replacements,
            edits.guardMiss ? std::optional<std::size_t>(edits.guardMiss->found) : std::nullopt,
            observer.seen.size(), ReadBytes(path)};
}

// A guard counts a streamed page's occurrences as the whole-page pass does ("already replaced"
// rule included), lets the page through or leaves it as it was, and says the count it found.
TEST(StreamedPassGuard, CountsAsTheWholePagePass) {
    using Kind = OccurrenceGuard::Kind;
    const std::vector<std::pair<std::string, OccurrenceGuard>> cases = {
        {"zabcdzzabcdz", {2, Kind::Exactly}},
        {"zabcdzzabcdz", {3, Kind::Exactly}},
        {"zabcdzzabcezabcd", {2, Kind::AtLeast}},
        {"zabcdzzabcezabcd", {1, Kind::Exactly}},
    };
    TempDir dir;
    for (const auto& [page, guard] : cases) {
        for (const ReplaceMode mode : {ReplaceMode::FirstFound, ReplaceMode::AllFound}) {
            SCOPED_TRACE(page + " " + std::to_string(guard.count));
            const GuardedRun whole = RunGuarded(dir / "whole.html", page, guard, mode, {});
            EXPECT_EQ(RunGuarded(dir / "streamed.html", page, guard, mode, kTiny), whole);
        }
    }
}

// A page with a second name is rewritten in place, which takes it whole: both names see the
// same new bytes, and the observer hears of each replacement once.
TEST(StreamedPassRoutes, APageWithTwoNamesIsRewrittenInPlaceWhole) {
    TempDir dir;
    FileIo io;
    const std::string page = "zz<b>zzz<b>zz";
    WriteBytes(dir / "a.html", page);
    ASSERT_EQ(::link((dir / "a.html").c_str(), (dir / "b.html").c_str()), 0);
    const PassSeen got =
        PassAndCommit(io, dir / "a.html", "<b>", "<i>", ReplaceMode::AllFound, kTiny);
    EXPECT_EQ(got.outcome, PassOutcome::FileProcessed);
    EXPECT_EQ(got.positions, (std::vector<std::size_t>{2, 8}));
    EXPECT_EQ(ReadBytes(dir / "a.html"), "zz<i>zzz<i>zz");
    EXPECT_EQ(ReadBytes(dir / "b.html"), "zz<i>zzz<i>zz");
}

// Where the kernel cannot copy between the two files, the bytes go by reads and writes.
TEST(StreamedPassRoutes, CopiesByReadingWhereTheKernelCannot) {
    TempDir dir;
    FaultyIo io(FaultyIo::Call::CopyFileRange, EXDEV, 1, FaultyIo::Times::FromThenOn);
    WriteBytes(dir / "a.html", "prefix <b> middle <b> suffix");
    PassAndCommit(io, dir / "a.html", "<b>", "<i>", ReplaceMode::FirstFound, kTiny);
    EXPECT_EQ(ReadBytes(dir / "a.html"), "prefix <i> middle <b> suffix");
}

// A saved copy of a streamed page's old content, asked for before the page changes, holds that
// content whole on either route: copied from the page's own file when the page joins the group,
// and from the content read whole when a second name sends the page to be rewritten in place.
TEST(StreamedPassRoutes, ACopyOfTheOldContentHoldsItWholeOnEitherRoute) {
    class KeepsACopy : public Positions {
      public:
        explicit KeepsACopy(std::string copy) : m_copy(std::move(copy)) {}
        bool BeforeRewrite(const CString&, const CheckedFile&, std::string_view, std::string_view,
                           rewriting::Prerequisites* prerequisites) override {
            prerequisites->copiesOfOldContent.push_back(m_copy);
            return true;
        }

      private:
        std::string m_copy;
    };
    const std::string page = "zz<b>zzz<b>zz";
    for (const bool twoNames : {false, true}) {
        SCOPED_TRACE(twoNames ? "rewritten in place" : "joined");
        TempDir dir;
        FileIo io;
        WriteBytes(dir / "a.html", page);
        if (twoNames) {
            ASSERT_EQ(::link((dir / "a.html").c_str(), (dir / "b.html").c_str()), 0);
        }
        RewriteGroup group(io);
        ReplacementPass pass("<b>", "<i>", io, group, kTiny);
        KeepsACopy observer(dir / "saved");
        PassResult result = pass.Pass(dir / "a.html", ReplaceMode::AllFound, &observer);
        EXPECT_EQ(result.next == PassResult::Next::StoreAfterCommit, twoNames);
        if (result.next == PassResult::Next::StoreAfterCommit) {
            rewriting::RewriteInPlaceAfterPrerequisites(*result.page, io);
        }
        group.StartCommit();
        EXPECT_FALSE(group.FinishCommit().failure);
        EXPECT_EQ(ReadBytes(dir / "a.html"), "zz<i>zzz<i>zz");
        EXPECT_EQ(ReadBytes(dir / "saved"), page);
    }
}

// A read, a write or a kernel copy that fails partway leaves the page as it was and nothing
// beside it.
TEST(StreamedPassRoutes, AFailedWriteLeavesThePageAsItWas) {
    struct Fault {
        FaultyIo::Call call;
        int nth;
    };
    const std::string page = "zz<b>zzz<b>zz";
    for (const Fault& fault :
         {Fault{FaultyIo::Call::Write, 1}, Fault{FaultyIo::Call::CopyFileRange, 1},
          Fault{FaultyIo::Call::PRead, 2}}) {
        SCOPED_TRACE(static_cast<int>(fault.call));
        TempDir dir;
        FaultyIo io(fault.call, EIO, fault.nth);
        WriteBytes(dir / "a.html", page);
        EXPECT_THROW(PassAndCommit(io, dir / "a.html", "<b>", "<i>", ReplaceMode::AllFound, kTiny),
                     CFileException);
        EXPECT_EQ(ReadBytes(dir / "a.html"), page);
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

// A pass that fails after its page joined the group (here its observer runs out of memory as it
// hears of the page) takes the page back out: the commit of the pages before it leaves this one
// as it was, with nothing beside it.
TEST(StreamedPassRoutes, APassThatFailsAfterItsPageJoinedLeavesThePageAsItWas) {
    class OutOfMemory : public Positions {
      public:
        void OnStreamedEdited(const CString&, const StreamedFacts&, const EditsResult&) override {
            throw std::bad_alloc();
        }
    };
    TempDir dir;
    FileIo io;
    WriteBytes(dir / "before.html", "zz<b>zz");
    WriteBytes(dir / "a.html", "zz<b>zz");
    RewriteGroup group(io);
    ReplacementPass pass("<b>", "<i>", io, group, kTiny);
    Positions plain;
    EXPECT_EQ(pass.Pass(dir / "before.html", ReplaceMode::AllFound, &plain).route,
              RewriteGroup::Route::Joined);
    OutOfMemory failing;
    EXPECT_THROW(pass.Pass(dir / "a.html", ReplaceMode::AllFound, &failing), std::bad_alloc);
    group.StartCommit();
    const RewriteGroup::Committed committed = group.FinishCommit();
    EXPECT_FALSE(committed.failure);
    EXPECT_EQ(committed.renamed, 1u);
    EXPECT_EQ(ReadBytes(dir / "before.html"), "zz<i>zz");
    EXPECT_EQ(ReadBytes(dir / "a.html"), "zz<b>zz");
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

}  // namespace

namespace {

struct MatcherCase {
    const char* name;
    Edit edit;
    std::string page;
    std::optional<MatchRefusal> refusal = std::nullopt;  // of the streamed page only, when set
    std::size_t mostHeldForMatch = std::size_t{1} << 20;
};

void PrintTo(const MatcherCase& c, std::ostream* out) {
    *out << c.name;
}

MatchOptions Pattern() {
    MatchOptions options;
    options.kind = MatchOptions::Kind::Pattern;
    return options;
}

MatchOptions AnyBreakIgnoringCase() {
    MatchOptions options;
    options.lineBreaks = MatchOptions::LineBreaks::Any;
    options.ignoreCase = true;
    return options;
}

class StreamedMatchers : public testing::TestWithParam<MatcherCase> {
  protected:
    TempDir m_dir;
    FileIo m_io;
};

// Every kind of match gives a streamed page, read three bytes at a time, the bytes and the
// outcome it gives the page held whole; a page a matcher refuses is left as it was, its very
// file, with the refusal told.
TEST_P(StreamedMatchers, EndAsTheWholePageOrLeaveItAsItWas) {
    const MatcherCase& c = GetParam();
    StreamingSizes tiny = kTiny;
    tiny.mostHeldForMatch = c.mostHeldForMatch;
    for (const ReplaceMode mode : {ReplaceMode::FirstFound, ReplaceMode::AllFound}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string whole = m_dir / "whole.html";
        const std::string streamed = m_dir / "streamed.html";
        WriteBytes(whole, c.page);
        WriteBytes(streamed, c.page);
        const ino_t before = InodeOf(streamed);
        const PassSeen got = PassAndCommit(m_io, streamed, c.edit, mode, tiny);
        if (c.refusal) {
            EXPECT_EQ(got.outcome, PassOutcome::MatchLeftAsIs);
            EXPECT_EQ(got.refusal, c.refusal);
            EXPECT_EQ(ReadBytes(streamed), c.page);
            EXPECT_EQ(InodeOf(streamed), before);
            continue;
        }
        const PassSeen expected = PassAndCommit(m_io, whole, c.edit, mode, {});
        EXPECT_EQ(got.outcome, expected.outcome);
        EXPECT_EQ(got.replacements, expected.replacements);
        EXPECT_EQ(ReadBytes(streamed), ReadBytes(whole));
        EXPECT_NE(ReadBytes(streamed), c.page);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamedMatchers,
    testing::Values(MatcherCase{"pattern_with_groups",
                                {"<b>(\\w+)</b>", "<i>$1</i>", Pattern()},
                                "..<b>one</b>....<b>two</b>..<b>three</b>"},
                    MatcherCase{
                        "literal_any_break_any_case",
                        {"<P>One</P>\n<P>Two</P>", "<p>1</p>\n<p>2</p>", AnyBreakIgnoringCase()},
                        "..<p>one</p>\r\n<p>two</p>..<P>ONE</P>\r\n<P>TWO</P>.."},
                    MatcherCase{"over_budget",
                                {"(a+)+$", "x", Pattern()},
                                std::string(3000, 'a') + "b",
                                MatchRefusal::OverBudget},
                    MatcherCase{"a_match_longer_than_held",
                                {"<b>.*</b>", "x", Pattern()},
                                "<b>" + std::string(40, 'z') + "</b>",
                                MatchRefusal::MatchTooLong,
                                16}),
    [](const testing::TestParamInfo<MatcherCase>& info) { return std::string(info.param.name); });

}  // namespace
