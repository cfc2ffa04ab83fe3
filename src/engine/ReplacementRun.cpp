#include "ReplacementRun.h"

#include "CFileException.h"
#include "CMemoryException.h"
#include "FileList.h"
#include "PlatformText.h"
#include "RunTexts.h"

#include <cstdint>

namespace {

CString OutcomeLine(PassOutcome outcome, const CString& path) {
    const auto line = [&path](std::string_view before, std::string_view after) {
        return CString(before).append(path).append(after).append(kLineBreak);
    };
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            return line(run_text::kNotOpenedBefore, run_text::kNotOpenedAfter);
        case PassOutcome::NoReplacementNeeded:
            return line(run_text::kNotNeededBefore, run_text::kNotNeededAfter);
        case PassOutcome::TextNotFound:
            return line(run_text::kNotFoundBefore, run_text::kNotFoundAfter);
        case PassOutcome::FileProcessed:
            return line(run_text::kProcessedBefore, run_text::kProcessedAfter);
    }
    return {};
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
        for (const CString& path : *entries) {
            const PassOutcome outcome = pass.ReplaceInFile(path, request.mode, observer);
            sink.OnLogAppended(OutcomeLine(outcome, path));
            sink.OnFileDone(outcome);
            if (outcome != PassOutcome::FileNotOpened) {
                ++opened;
                sink.OnProgress(static_cast<int>(100 * opened / total));
            }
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
