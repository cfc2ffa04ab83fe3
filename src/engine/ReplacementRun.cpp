#include "ReplacementRun.h"

#include "CFileException.h"
#include "CMemoryException.h"
#include "FileList.h"
#include "PlatformText.h"
#include "RunTexts.h"

#include <algorithm>
#include <cstdint>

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

RunEnd RunSteps(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer) {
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

    if (const auto entries = ReadFileList(io); !entries) {
        sink.OnLogAppended(CString(run_text::kListNotFound).append(kLineBreak));
    } else {
        if (observer != nullptr) {
            observer->OnListRead(*entries);
        }
        ReplacementPass pass(request.find, request.replace, io);
        const std::uint64_t total = entries->size();
        std::uint64_t opened = 0;
        CString line;
        const auto logOutcome = [&](PassOutcome outcome, const CString& path) {
            FormatOutcomeLine(outcome, path, line);
            sink.OnLogAppended(line);
            sink.OnFileDone(outcome);
            if (outcome != PassOutcome::FileNotOpened) {
                ++opened;
                sink.OnProgress(static_cast<int>(100 * opened / total));
            }
        };
        for (const CString& path : *entries) {
            // Room for the file's line is made before the file may change, so that a file
            // rewritten gets its line even when memory runs out right after.
            line.reserve(path.size() + kLongestAround);
            PassOutcome outcome{};
            try {
                outcome = pass.ReplaceInFile(path, request.mode, observer);
            } catch (const CommittedFileException& committed) {
                // The file holds its new content: its line is true and is written before the
                // folder's error stops the run.
                logOutcome(committed.Outcome(), path);
                committed.RaiseError();
            }
            logOutcome(outcome, path);
        }
    }

    sink.OnLogAppended(CString(kLineBreak).append(run_text::kEnd));
    sink.OnEnd();
    return RunEnd::Completed;
}

}  // namespace

RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink,
                      PassObserver* observer) {
    const Busy busy(sink);
    try {
        return RunSteps(request, io, sink, observer);
    } catch (const CFileException& error) {
        sink.OnStopped(error.GetErrorMessage(), RunSink::StopCause::File);
    } catch (const CMemoryException&) {
        sink.OnStopped(kMemoryErrorMessage, RunSink::StopCause::Memory);
    }
    return RunEnd::Stopped;
}
