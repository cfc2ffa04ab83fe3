#include "ReplacementRun.h"

#include "CFileException.h"
#include "CMemoryException.h"
#include "FileList.h"
#include "PlatformText.h"
#include "RunTexts.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

namespace {

// The longest of the texts an outcome line puts around its path, with the line break.
constexpr std::size_t kLongestAround =
    std::max({run_text::kNotOpenedBefore.size() + run_text::kNotOpenedAfter.size(),
              run_text::kNotNeededBefore.size() + run_text::kNotNeededAfter.size(),
              run_text::kNotFoundBefore.size() + run_text::kNotFoundAfter.size(),
              run_text::kProcessedBefore.size() + run_text::kProcessedAfter.size()}) +
    kLineBreak.size();

// Puts the outcome's line for `path` into `line`, which has room for it.
void FormatOutcomeLine(PassOutcome outcome, const CString& path, CString& line) {
    const auto put = [&](std::string_view before, std::string_view after) {
        line.assign(before).append(path).append(after).append(kLineBreak);
    };
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            return put(run_text::kNotOpenedBefore, run_text::kNotOpenedAfter);
        case PassOutcome::NoReplacementNeeded:
            return put(run_text::kNotNeededBefore, run_text::kNotNeededAfter);
        case PassOutcome::TextNotFound:
            return put(run_text::kNotFoundBefore, run_text::kNotFoundAfter);
        case PassOutcome::FileProcessed:
            return put(run_text::kProcessedBefore, run_text::kProcessedAfter);
        case PassOutcome::OccurrencesDiffer:
            return;  // the pass's own line, with its counts
    }
}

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

// The lines of the files done, each waiting until every file listed before it that a group
// holds is committed. A file's place is taken before its pass and its line made when the pass is
// done, so that putting lines out after a commit needs no memory.
class WaitingLines {
  public:
    WaitingLines(RunSink& sink, PassObserver* observer, std::uint64_t total)
        : m_sink(sink), m_observer(observer), m_total(total) {}

    std::size_t Size() const { return m_lines.size(); }

    // Takes the place of the file about to be done, with room for its line.
    void Open(const CString& path) {
        Waiting& waiting = m_lines.emplace_back();
        waiting.path = &path;
        waiting.line.reserve(path.size() + kLongestAround);
    }
    // The file's pass failed: it has no line.
    void Drop() { m_lines.pop_back(); }
    // The file's pass is done; a file of the group waits for the group's commit, and any file
    // for those before it.
    void Done(PassOutcome outcome, bool inGroup, std::string_view ownLine = {}) {
        Waiting& waiting = m_lines.back();
        FormatOutcomeLine(outcome, *waiting.path, waiting.line);
        if (!ownLine.empty()) {
            waiting.line.assign(ownLine).append(kLineBreak);
        }
        waiting.outcome = outcome;
        waiting.inGroup = inGroup;
        waiting.done = true;
        if (m_lines.size() == 1 && !inGroup) {
            Put(waiting);
            m_lines.pop_back();
        }
    }
    // The file's pass is done and the file holds its new content, whatever follows.
    void DoneNow(PassOutcome outcome) { Done(outcome, false); }

    // A commit put the first `committed` of the group's files in place: their lines go out, with
    // every line before the first file that is not.
    void Committed(std::size_t committed) {
        PutCommitted(committed);
        m_sink.OnLinesComplete();
    }

  private:
    struct Waiting {
        CString line;
        const CString* path = nullptr;  // in the run's list
        PassOutcome outcome{};
        bool inGroup = false;
        bool done = false;
    };

    void PutCommitted(std::size_t committed) {
        while (!m_lines.empty()) {
            const Waiting& next = m_lines.front();
            if (!next.done) {
                return;  // the file being done now, whose line comes when it is
            }
            if (next.inGroup) {
                if (committed == 0) {
                    return;
                }
                --committed;
                if (m_observer != nullptr) {
                    m_observer->AfterRewrite(*next.path);
                }
            }
            Put(next);
            m_lines.pop_front();
        }
    }

    void Put(const Waiting& waiting) {
        m_sink.OnLogAppended(waiting.line);
        m_sink.OnFileDone(waiting.outcome);
        if (waiting.outcome != PassOutcome::FileNotOpened) {
            ++m_opened;
            m_sink.OnProgress(static_cast<int>(100 * m_opened / m_total));
        }
    }

    RunSink& m_sink;
    PassObserver* m_observer;
    std::uint64_t m_total;
    std::uint64_t m_opened = 0;
    std::deque<Waiting> m_lines;
};

// Lines that may wait for a commit: past these the group commits, so that a run over many files
// that need no rewrite keeps its memory and its log moving.
constexpr std::size_t kMostWaitingLines = 4096;

// False when the request asked the run to stop before the last file.
bool RunFiles(const RunRequest& request, const std::vector<CString>& entries, FileIo& io,
              RunSink& sink, PassObserver* observer, CommitMode commit) {
    WaitingLines waiting(sink, observer, entries.size());
    std::optional<RewriteGroup> group;
    if (commit == CommitMode::Grouped) {
        group.emplace(io, [&](std::size_t committed) { waiting.Committed(committed); });
        if (observer != nullptr) {
            observer->OnRewriteGroup(*group);
        }
    }
    ReplacementPass pass(EditSequence(request.Edits(), request.guard), io,
                         group ? &*group : nullptr);
    bool interrupted = false;
    for (const CString& path : entries) {
        if (request.stopRequested && request.stopRequested()) {
            interrupted = true;  // the group commits below, and every line goes out
            break;
        }
        waiting.Open(path);
        const std::size_t added = group ? group->Added() : 0;
        PassOutcome outcome{};
        try {
            outcome = pass.ReplaceInFile(path, request.mode, observer);
        } catch (const CommittedFileException& committed) {
            // The file holds its new content: its line is true and is written before the
            // folder's error stops the run.
            waiting.DoneNow(committed.Outcome());
            committed.RaiseError();
        } catch (...) {
            // The files that joined the group before this one are rewritten first, as they
            // would have been one by one; a failure among them is the one reported.
            waiting.Drop();
            if (group) {
                group->Commit();
            }
            throw;
        }
        const CString guardLine =
            outcome == PassOutcome::OccurrencesDiffer
                ? GuardMissLine(path, *pass.LastResult().guardMiss, *request.guard)
                : CString();
        waiting.Done(outcome, group && group->Added() != added, guardLine);
        if (group && (group->Due() || waiting.Size() >= kMostWaitingLines)) {
            group->StartCommit();
        }
    }
    if (group) {
        group->Commit();
    }
    return !interrupted;
}

RunEnd RunSteps(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer,
                CommitMode commit) {
    if (request.find.empty()) {
        sink.OnMissingText(run_text::kEnterFindText);
        return RunEnd::MissingText;
    }
    if (request.replace.empty()) {
        sink.OnMissingText(run_text::kEnterReplaceText);
        return RunEnd::MissingText;
    }

    sink.OnLogStarted();
    sink.OnLogAppended(CString(run_text::kStart).append(kLineBreak).append(kLineBreak));
    sink.OnProgress(0);
    sink.OnLinesComplete();

    if (const auto entries = request.entries ? request.entries : ReadFileList(io); !entries) {
        sink.OnLogAppended(CString(run_text::kListNotFound).append(kLineBreak));
    } else {
        if (observer != nullptr) {
            observer->OnListRead(*entries);
        }
        if (!RunFiles(request, *entries, io, sink, observer, commit)) {
            sink.OnLinesComplete();
            return RunEnd::Interrupted;
        }
    }

    sink.OnLogAppended(CString(kLineBreak).append(run_text::kEnd));
    sink.OnEnd();
    return RunEnd::Completed;
}

}  // namespace

RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer,
                      CommitMode commit) {
    const Busy busy(sink);
    try {
        return RunSteps(request, io, sink, observer, commit);
    } catch (const CFileException& error) {
        sink.OnStopped(error.GetErrorMessage(), RunSink::StopCause::File);
    } catch (const CMemoryException&) {
        sink.OnStopped(kMemoryErrorMessage, RunSink::StopCause::Memory);
    }
    return RunEnd::Stopped;
}
