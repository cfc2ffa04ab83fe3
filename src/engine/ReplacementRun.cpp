#include "ReplacementRun.h"

#include <cstdint>

#include "BusyControls.h"
#include "CFileException.h"
#include "CMemoryException.h"
#include "FileList.h"
#include "PlatformText.h"
#include "RunTexts.h"

namespace {

void AppendLine(CString& log, std::string_view before, const CString& path,
                std::string_view after) {
    log.append(before).append(path).append(after).append(kLineBreak);
}

void AppendOutcomeLine(CString& log, PassOutcome outcome, const CString& path) {
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            AppendLine(log, run_text::kNotOpenedBefore, path, run_text::kNotOpenedAfter);
            break;
        case PassOutcome::NoReplacementNeeded:
            AppendLine(log, run_text::kNotNeededBefore, path, run_text::kNotNeededAfter);
            break;
        case PassOutcome::TextNotFound:
            AppendLine(log, run_text::kNotFoundBefore, path, run_text::kNotFoundAfter);
            break;
        case PassOutcome::FileProcessed:
            AppendLine(log, run_text::kProcessedBefore, path, run_text::kProcessedAfter);
            break;
    }
}

RunEnd RunSteps(RunWindow& window, FileIo& io, PassObserver* observer) {
    window.UpdateData(true);
    if (window.m_strFind.empty()) {
        window.ShowMessage(CString(run_text::kEnterFindText));
        return RunEnd::MissingText;
    }
    if (window.m_strReplace.empty()) {
        window.ShowMessage(CString(run_text::kEnterReplaceText));
        return RunEnd::MissingText;
    }

    CString& log = window.m_strLog;
    log.assign(run_text::kStart).append(kLineBreak).append(kLineBreak);
    window.SetProgressPos(0);
    window.UpdateData(false);

    const auto entries = ReadFileList(io);
    if (!entries) {
        log.append(run_text::kListNotFound).append(kLineBreak);
        window.ScrollLogToEnd();
    } else {
        window.SetProgressRange(0, 100);
        window.UpdateData(false);
        ReplacementPass pass(window.m_strFind, window.m_strReplace, io);
        const std::uint64_t total = entries->size();
        std::uint64_t opened = 0;
        for (const CString& path : *entries) {
            const PassOutcome outcome =
                pass.ReplaceInFile(path, ModeFromFlag(window.m_bReplaceAll), observer);
            AppendOutcomeLine(log, outcome, path);
            if (outcome != PassOutcome::FileNotOpened) {
                ++opened;
                window.SetProgressPos(static_cast<int>(100 * opened / total));
                window.UpdateData(false);
            }
            window.ScrollLogToEnd();
        }
    }

    log.append(kLineBreak).append(run_text::kEnd);
    window.UpdateData(false);
    window.MessageBeep();
    return RunEnd::Completed;
}

}  // namespace

RunEnd RunReplacement(RunWindow& window, FileIo& io, PassObserver* observer) {
    const BusyControls busy(window);
    RunEnd end = RunEnd::Stopped;
    try {
        end = RunSteps(window, io, observer);
    } catch (const CFileException& error) {
        window.ShowError(error.GetErrorMessage(), RunWindow::ErrorIcon::Stop);
    } catch (const CMemoryException&) {
        window.ShowError(MemoryErrorMessage(), RunWindow::ErrorIcon::Warning);
    }
    window.ScrollLogToEnd();
    return end;
}
