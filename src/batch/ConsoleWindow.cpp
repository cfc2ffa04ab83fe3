/*
 * Shows a run on two streams: the growing log goes to one, the progress bar, messages and bell to
 * the other. UpdateData and ScrollLogToEnd push out the part of the log not yet written, and the
 * bar is wiped before other text so the two never share a line. SetProgressRange and
 * SetProgressPos only store numbers, which the next UpdateData(false) draws.
 */
#include "ConsoleWindow.h"

#include <algorithm>

namespace {
// The row of # marks in DrawProgress must be at least this long, or a full bar would come out
// short.
constexpr int kBarWidth = 40;
}

ConsoleWindow::ConsoleWindow(std::FILE* out, std::FILE* err, bool drawProgress)
    : m_out(out), m_err(err), m_drawProgress(drawProgress) {}

ConsoleWindow::~ConsoleWindow() {
    ClearProgress();
}

void ConsoleWindow::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        ShowNewLog();
        DrawProgress();
    }
}

void ConsoleWindow::ShowNewLog() {
    // A run only ever adds to the log it started; a log that no longer begins with what was
    // shown is a new one and is shown whole.
    if (m_strLog.size() < m_logShown) {
        m_logShown = 0;
    }
    if (m_strLog.size() > m_logShown) {
        ClearProgress();
        // Only the tail is written: with 100 bytes shown and 130 in the log, the last 30 go out.
        std::fwrite(m_strLog.data() + m_logShown, 1, m_strLog.size() - m_logShown, m_out);
        std::fflush(m_out);
        m_logShown = m_strLog.size();
    }
}

void ConsoleWindow::SetProgressRange(std::uint16_t lower, std::uint16_t upper) {
    m_lower = lower;
    m_upper = upper;
}

void ConsoleWindow::SetProgressPos(int position) {
    m_position = position;
}

void ConsoleWindow::DrawProgress() {
    if (!m_drawProgress) {
        return;
    }
    // At least 1, so that an empty or reversed range cannot divide by zero.
    const int span = std::max(1, m_upper - m_lower);
    const int share = std::clamp(m_position - m_lower, 0, span);
    // With a range of 0 to 200 and position 50, 10 of the 40 cells are filled and the figure is
    // 25%.
    const int filled = share * kBarWidth / span;
    std::fprintf(m_err, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kBarWidth - filled, "", share * 100 / span);
    std::fflush(m_err);
    m_progressShown = true;
}

void ConsoleWindow::ClearProgress() {
    if (m_progressShown) {
        // The bar takes 47 columns (brackets, 40 cells, a space, three digits and the percent
        // sign), so 48 blanks cover it.
        std::fprintf(m_err, "\r%*s\r", kBarWidth + 8, "");
        std::fflush(m_err);
        m_progressShown = false;
    }
}

void ConsoleWindow::ShowMessage(const CString& text) {
    ClearProgress();
    std::fprintf(m_err, "%s\n", text.c_str());
}

void ConsoleWindow::ShowError(const CString& text, ErrorIcon) {
    // Log lines still waiting go out first, so the error follows what led to it.
    ShowNewLog();
    ClearProgress();
    std::fprintf(m_err, "%s\n", text.c_str());
}

void ConsoleWindow::MessageBeep() {
    ShowNewLog();
    if (m_drawProgress) {
        ClearProgress();
        std::fputc('\a', m_err);
        std::fflush(m_err);
    }
}

void ConsoleWindow::ShowNote(std::string_view text) {
    std::fflush(m_out);
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), m_err);
    std::fflush(m_err);
}
