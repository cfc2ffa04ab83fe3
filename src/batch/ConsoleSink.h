#pragma once

#include "RunSink.h"
#include "RunSummary.h"
#include "TerminalText.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string_view>

// Where the batch tool's run reports: the log goes to standard output as the run writes it, the
// lines of a group of files together (each line as it comes where a progress bar is drawn),
// messages and errors to standard error, and a progress bar is drawn on standard error when that
// is a terminal. Every write of the log is checked: one that fails is told to the run, which
// stops.
class ConsoleSink : public RunSink {
  public:
    ConsoleSink(std::FILE* out, std::FILE* err, bool drawProgress);
    ~ConsoleSink() override;
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

    void OnBusy(bool busy) override;
    void OnMissingText(std::string_view message) override;
    void OnLogStarted() override {}
    LogStatus OnLogAppended(std::string_view text) override;
    LogStatus OnLinesComplete() override;
    // A warning is shown once, however many parts of the run meet what it tells (a folder the
    // pages and their backup share, say).
    void OnWarning(std::string_view text) override;
    void OnFileDone(PassOutcome outcome) override;
    void OnProgress(int percent) override;
    void OnEnd() override;
    void OnStopped(std::string_view message, StopCause cause) override;

    // Writes a text of the batch tool's own to standard error, clear of the progress bar, which
    // the next progress draws again.
    void ShowNote(std::string_view text);
    // Where a person watches (standard error is a terminal), ends the run with one line that
    // sums up what it did; the counts the sink cannot see come from the caller.
    void ShowSummary(std::uint64_t rewritten, std::uint64_t replacements, bool dryRun);
    // The listed files done so far, each with its line.
    std::uint64_t FilesDone() const { return m_counts.listed; }

  private:
    void DrawProgress();
    // Writes out what the log holds back.
    LogStatus FlushLog();
    void ClearProgress();

    std::FILE* m_out;
    std::FILE* m_err;
    TerminalText m_logShown{m_out};
    TerminalText m_errorShown{m_err};
    bool m_drawProgress;
    bool m_progressShown = false;
    int m_percent = 0;
    RunCounts m_counts;
    std::chrono::steady_clock::time_point m_started;
    std::set<CString, std::less<>> m_warningsShown;
};
