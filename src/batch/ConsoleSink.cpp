#include "ConsoleSink.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace {
constexpr int kBarWidth = 40;
constexpr std::string_view kStandardOutput = "стандартный вывод";

LogStatus Failed() {
    return {errno != 0 ? errno : EIO, kStandardOutput};
}
}  // namespace

ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, bool drawProgress)
    : m_out(out), m_err(err), m_drawProgress(drawProgress) {}

ConsoleSink::~ConsoleSink() {
    ClearProgress();
}

LogStatus ConsoleSink::OnLogAppended(std::string_view text) {
    ClearProgress();
    text = m_logShown.Shown(text);
    // A log that cannot be written stops the run instead of passing for success.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_out) != text.size()) {
        return Failed();
    }
    // Beside a progress bar each line goes out at once, or the bar would be drawn over it.
    return m_drawProgress ? FlushLog() : LogStatus{};
}

// The lines reach standard output as each group of files is done, so that a reader of a pipe
// sees the run move without paying a write for every line.
LogStatus ConsoleSink::OnLinesComplete() {
    return FlushLog();
}

LogStatus ConsoleSink::FlushLog() {
    errno = 0;
    return std::fflush(m_out) == 0 ? LogStatus{} : Failed();
}

void ConsoleSink::OnBusy(bool busy) {
    const auto now = std::chrono::steady_clock::now();
    if (busy) {
        m_started = now;
        m_counts = RunCounts{};
    } else {
        m_counts.seconds = std::chrono::duration<double>(now - m_started).count();
    }
}

void ConsoleSink::OnFileDone(PassOutcome outcome) {
    ++m_counts.listed;
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            ++m_counts.notOpened;
            break;
        case PassOutcome::NoReplacementNeeded:
            ++m_counts.notNeeded;
            break;
        case PassOutcome::TextNotFound:
            ++m_counts.textNotFound;
            break;
        case PassOutcome::OccurrencesDiffer:
            ++m_counts.guarded;
            break;
        case PassOutcome::MatchLeftAsIs:
            ++m_counts.leftAsIs;
            break;
        case PassOutcome::FileProcessed:
            break;
    }
}

void ConsoleSink::ShowSummary(std::uint64_t rewritten, std::uint64_t replacements, bool dryRun) {
    if (!m_drawProgress) {
        return;
    }
    m_counts.rewritten = rewritten;
    m_counts.replacements = replacements;
    m_counts.dryRun = dryRun;
    ShowNote(FormatRunSummary(m_counts) + "\n");
}

void ConsoleSink::OnProgress(int percent) {
    m_percent = percent;
    DrawProgress();
}

void ConsoleSink::DrawProgress() {
    if (!m_drawProgress) {
        return;
    }
    const int share = std::clamp(m_percent, 0, 100);
    const int filled = share * kBarWidth / 100;
    std::fprintf(m_err, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kBarWidth - filled, "", share);
    std::fflush(m_err);
    m_progressShown = true;
}

void ConsoleSink::ClearProgress() {
    if (m_progressShown) {
        std::fprintf(m_err, "\r%*s\r", kBarWidth + 8, "");
        std::fflush(m_err);
        m_progressShown = false;
    }
}

void ConsoleSink::OnMissingText(std::string_view message) {
    ClearProgress();
    std::fprintf(m_err, "%.*s\n", static_cast<int>(message.size()), message.data());
}

// Written as it is, with no formatting, so that the memory message needs no memory.
void ConsoleSink::OnStopped(std::string_view message, StopCause) {
    message = m_errorShown.Shown(message);
    std::fflush(m_out);  // the lines so far come before the message; the run stops either way
    ClearProgress();
    std::fwrite(message.data(), 1, message.size(), m_err);
    std::fputc('\n', m_err);
    std::fflush(m_err);
}

// The end of a run is the terminal's bell, where a person watches the bar. The end line is out
// by now: the run put it out with OnLinesComplete.
void ConsoleSink::OnEnd() {
    if (m_drawProgress) {
        DrawProgress();
        ClearProgress();
        std::fputc('\a', m_err);
        std::fflush(m_err);
    }
}

void ConsoleSink::OnWarning(std::string_view text) {
    try {
        if (!m_warningsShown.emplace(text).second) {
            return;
        }
    } catch (const std::bad_alloc&) {
        // Shown again rather than lost.
    }
    // A warning names files, whose names may hold bytes that would steer a terminal.
    ShowNote(m_errorShown.Shown(text));
}

void ConsoleSink::ShowNote(std::string_view text) {
    std::fflush(m_out);
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), m_err);
    std::fflush(m_err);
}
