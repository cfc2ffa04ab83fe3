#include "ReplacementRun.h"

#include "CFileException.h"
#include "CMemoryException.h"
#include "FileErrorText.h"
#include "FileList.h"
#include "InputRefusalText.h"
#include "ListReading.h"
#include "MatchRefusal.h"
#include "OccurrenceGuard.h"
#include "PageReadAhead.h"
#include "PageRewrite.h"
#include "PlatformText.h"
#include "RewriteGroup.h"
#include "RunLog.h"
#include "RunTexts.h"

#include <cstdint>
#include <exception>
#include <optional>

namespace {

// Tells the sink that the run is busy for as long as it lives, at every way out.
class Busy {
  public:
    explicit Busy(RunSink& sink) : m_sink(sink) { m_sink.OnBusy(true); }
    ~Busy() { m_sink.OnBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    RunSink& m_sink;
};

// The file layer's notes, told to the sink as the run's own warnings are.
class NotesToSink final : public FileNotes {
  public:
    explicit NotesToSink(RunSink& sink) : m_sink(sink) {}
    void Take(const FileNote& note) override {
        m_sink.OnWarning(FileNoteText(note).append(kLineBreak));
    }

  private:
    RunSink& m_sink;
};

// The log could not be written: the run stops, and its log names what is left to name.
struct LogStopped {};

// Lines that may wait for a commit: past these the group commits, so that a run over many files
// that need no rewrite keeps its memory and its log moving.
constexpr std::size_t kMostWaitingLines = 4096;

// Where a file system has less than this free, the helpers write no new versions ahead: what
// they may hold at once (a window of pages of up to 128 KB) is a small share of it.
constexpr std::uint64_t kRoomLeftByVersionsAhead = std::uint64_t{256} << 20;

// How many helpers read the pages ahead of the run: as many as the request asks for, or as suit
// the machine.
unsigned ReadingHelpers(const RunRequest& request) {
    return request.readingHelpers.value_or(ListReadAhead::HelpersForThisMachine());
}

// The files of a run, each passed over in the order of the list. The run alone decides when its
// committer commits and where a page goes that cannot be staged, from what the pass and the
// committer return; after each commit the lines of its files go out, and a failure of the log or
// of the commit stops the run before anything else changes.
class FileRun {
  public:
    FileRun(const RunRequest& request, FileIo& io, RunSink& sink, RunLog& log,
            PassObserver* observer, PageCommitter& committer)
        : m_request(request),
          m_io(io),
          m_sink(sink),
          m_log(log),
          m_observer(observer),
          m_committer(committer),
          m_pass(EditSequence(request.Edits(), request.guard, request.budget), io, committer,
                 request.sizes) {}

    // False when the request asked the run to stop before the last file.
    bool Run(const FileList& entries) {
        // Helpers read the next pages while one is searched, where the calls on files may come
        // from several threads and pages are read from the files themselves, not a preview's.
        std::optional<ListReadAhead> ahead;
        const unsigned helpers = ReadingHelpers(m_request);
        if (helpers > 0 && entries.size() > 1 && m_io.SafeFromManyThreads() &&
            (m_observer == nullptr || m_observer->Pages() == nullptr)) {
            ahead.emplace(m_io, m_pass.Folders(), m_pass.Changes(), entries, m_pass.Edits(),
                          m_request.mode, helpers, m_committer.WritesNewVersions(),
                          m_request.roomLeftByVersionsAhead.value_or(kRoomLeftByVersionsAhead));
            if (!ahead->Helping()) {
                ahead.reset();
            }
        }
        m_ahead = ahead ? &*ahead : nullptr;
        bool interrupted = false;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (m_request.stopRequested && m_request.stopRequested()) {
                interrupted = true;  // the group commits below, and every line goes out
                break;
            }
            // The log names the file by its place in the list, which lasts the run.
            m_log.Open(entries[index]);
            std::optional<PageReadAhead> page;
            if (ahead) {
                page.emplace(ahead->Take(index));
            }
            RunFile(entries[index], page ? &*page : nullptr);
            // The pages after this one were started on no earlier than it was.
            m_pass.Changes().ForgetBefore(page ? page->startedAt : m_pass.Changes().Now());
            if (page) {
                ahead->GiveBack(std::move(page->content));
            }
            // The lines waiting name files of the list: its memory goes back behind them.
            if (index > kMostWaitingLines) {
                entries.LetGoBefore(index - kMostWaitingLines);
            }
            if (m_committer.Due() || m_log.Waiting() >= kMostWaitingLines) {
                Take(m_committer.StartCommit());
            }
        }
        CommitAll();
        return !interrupted;
    }

  private:
    // The line of a page left as it is by the guard or a matcher, which says why; none for the
    // others, whose lines are their outcomes'.
    CString OwnLine(const CString& path, PassOutcome outcome) const {
        const EditsResult& result = m_pass.LastResult();
        if (outcome == PassOutcome::OccurrencesDiffer) {
            return GuardMissLine(path, *result.guardMiss, *m_request.guard);
        }
        if (outcome == PassOutcome::MatchLeftAsIs) {
            return MatchMissLine(path, *result.matchMiss);
        }
        return {};
    }

    void RunFile(std::string_view listed, PageReadAhead* ahead) {
        try {
            const CString path(listed);
            for (;;) {
                PassResult result = m_pass.Pass(path, m_request.mode, m_observer, ahead);
                if (result.next == PassResult::Next::ReadAfterCommit) {
                    CommitAll();
                    ahead = nullptr;  // read again, as the commit left it
                    continue;
                }
                Finish(path, result);
                return;
            }
        } catch (const LogStopped&) {
            throw;
        } catch (...) {
            // The files staged before this one are rewritten first, as they would have been one
            // by one; a failure among them, or of the log, is the one reported.
            m_log.Drop();
            const std::exception_ptr error = std::current_exception();
            CommitAll();
            std::rethrow_exception(error);
        }
    }

    void Finish(const CString& path, PassResult& result) {
        switch (result.next) {
            case PassResult::Next::Done:
                m_log.Done(result.outcome, false, false, OwnLine(path, result.outcome));
                CheckLog();
                return;
            case PassResult::Next::AwaitsCommit:
                m_log.Done(result.outcome, true, false);
                return;
            case PassResult::Next::ReadAfterCommit:
            case PassResult::Next::StoreAfterCommit:
                break;
        }
        // The versions written ahead would take the room the last try of the page needs.
        if (result.route == PageCommitter::Route::CommitFirst && m_ahead != nullptr) {
            m_ahead->StopWritingVersions();
        }
        // Whatever was staged before the page is done before it, as it would be page by page.
        CommitAll();
        const struct stat status = result.page->replaced.status;
        if (result.route == PageCommitter::Route::CommitFirst &&
            m_committer.Stage(*result.page, true) == PageCommitter::Route::Joined) {
            m_pass.StagedAgain(status);
            m_log.Done(result.outcome, true, false);
            return;
        }
        rewriting::RewriteInPlaceAfterPrerequisites(*result.page, m_io);
        m_pass.RewroteInPlace(status);
        if (m_observer != nullptr) {
            m_observer->AfterRewrite(path);
        }
        m_log.Done(result.outcome, false, true);
        CheckLog();
    }

    // Commits everything staged, and puts out the lines.
    void CommitAll() {
        Take(m_committer.StartCommit());
        Take(m_committer.FinishCommit());
    }

    // The lines of the files a commit put in place go out; a failure of the log or of the
    // commit stops the run here, and nothing staged after changes.
    void Take(PageCommitter::Committed done) {
        if (done.finished) {
            m_pass.Changes().Committed(done.renamed);
            m_log.Committed(done.renamed);
        }
        for (const CString& folder : done.foldersWithoutFlush) {
            m_sink.OnWarning(run_text::NoFolderFlushWarning(folder));
        }
        if (m_log.Failed() || done.failure) {
            m_committer.Drop();
        }
        CheckLog();
        if (done.failure) {
            RaiseCommitFailure(*done.failure);
        }
    }

    void CheckLog() const {
        if (m_log.Failed()) {
            throw LogStopped{};
        }
    }

    const RunRequest& m_request;
    FileIo& m_io;
    RunSink& m_sink;
    RunLog& m_log;
    PassObserver* m_observer;
    PageCommitter& m_committer;
    ReplacementPass m_pass;
    ListReadAhead* m_ahead = nullptr;  // the helpers of the run under way, if it has them
};

// `entries` gets the list read, unless the request holds one: the log names files of it until
// the run is over. The run's pages go to `committer`, or to a group of the run's own.
RunEnd RunSteps(const RunRequest& request, FileIo& io, RunSink& sink, RunLog& log,
                PassObserver* observer, PageCommitter* committer,
                std::optional<FileList>& entries) {
    if (request.find.empty()) {
        sink.OnMissingText(run_text::kEnterFindText);
        return RunEnd::MissingText;
    }
    if (request.replace.empty()) {
        sink.OnMissingText(run_text::kEnterReplaceText);
        return RunEnd::MissingText;
    }
    // A pattern that does not compile is refused before any page is touched.
    if (const std::optional<EditRefusal> refused =
            EditSequence::Check(request.Edits(), request.budget)) {
        sink.OnMissingText(refused->error.message);
        return RunEnd::MissingText;
    }

    sink.OnLogStarted();
    log.Append(CString(run_text::kStart).append(kLineBreak).append(kLineBreak));
    sink.OnProgress(0);
    log.Complete();
    if (log.Failed()) {
        throw LogStopped{};
    }

    // A list handed in is used where it stands: a long one is not held twice.
    std::optional<ListRefusal> refusal;
    if (!request.entries) {
        FileListRead read = ReadFileList(io);
        entries = std::move(read.list);
        refusal = std::move(read.refusal);
    }
    const FileList* list = request.entries ? &*request.entries : entries ? &*entries : nullptr;
    if (list == nullptr) {
        // A list another could have written, or one too long, is told as a list not found is,
        // with why and what makes it safe.
        log.Append(refusal ? CString(run_text::kListRefused)
                                 .append(ListRefusalText(*refusal, kFileListName))
                                 .append(kLineBreak)
                           : CString(run_text::kListNotFound).append(kLineBreak));
    } else {
        if (observer != nullptr) {
            observer->OnListRead(*list);
        }
        log.SetTotal(list->size());
        std::optional<RewriteGroup> group;
        if (committer == nullptr) {
            RewriteGroup::Limits limits;
            // Only a run that may read ahead leaves the pages read ahead their descriptors.
            limits.readAheadDescriptors =
                ReadingHelpers(request) > 0 ? ListReadAhead::MostDescriptorsHeld() : 0;
            group.emplace(io, limits, [&sink] { sink.OnWaiting(); });
        }
        if (!FileRun(request, io, sink, log, observer, committer != nullptr ? *committer : *group)
                 .Run(*list)) {
            log.Complete();
            if (log.Failed()) {
                throw LogStopped{};
            }
            return RunEnd::Interrupted;
        }
    }

    log.Append(CString(kLineBreak).append(run_text::kEnd));
    log.Complete();
    if (log.Failed()) {
        throw LogStopped{};
    }
    sink.OnEnd();
    return RunEnd::Completed;
}

RunEnd Run(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer,
           PageCommitter* committer) {
    const Busy busy(sink);
    NotesToSink notes(sink);
    const NotesHeardBy heard(io, notes);
    std::optional<FileList> entries;
    RunLog log(sink, observer, RewriteGroup::Limits{}.pages);
    try {
        return RunSteps(request, io, sink, log, observer, committer, entries);
    } catch (const LogStopped&) {
        sink.OnStopped(log.FailureMessage(), RunSink::StopCause::Log);
    } catch (const CFileException& error) {
        log.Complete();
        sink.OnStopped(log.Failed() ? log.FailureMessage() : FileErrorText(error.Error()),
                       RunSink::StopCause::File);
    } catch (const CMemoryException&) {
        sink.OnStopped(kMemoryErrorMessage, RunSink::StopCause::Memory);
    }
    return RunEnd::Stopped;
}

}  // namespace

RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink,
                      PassObserver* observer) {
    return Run(request, io, sink, observer, nullptr);
}

RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer,
                      PageCommitter& committer) {
    return Run(request, io, sink, observer, &committer);
}
