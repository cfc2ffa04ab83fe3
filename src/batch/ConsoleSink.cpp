#include "ConsoleSink.h"

#include <algorithm>
#include <cerrno>

namespace {
constexpr int kBarWidth = 40;
}

ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, bool drawProgress)
    : m_out(out), m_err(err), m_drawProgress(drawProgress) {}

ConsoleSink::~ConsoleSink() {
    ClearProgress();
}

void ConsoleSink::OnLogAppended(std::string_view text) {
    ClearProgress();
    // Each line reaches standard output as it is logged, so that a reader of a pipe sees the
    // run move; a write or flush that fails is kept, not passed over.
    errno = 0;
    if ((std::fwrite(text.data(), 1, text.size(), m_out) != text.size() ||
         std::fflush(m_out) != 0) &&
        m_logWriteError == 0) {
        m_logWriteError = errno != 0 ? errno : EIO;
    }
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

void ConsoleSink::OnStopped(const CString& message, StopCause) {
    ClearProgress();
    std::fprintf(m_err, "%s\n", message.c_str());
}

// The end of a run is the terminal's bell, where a person watches the bar.
void ConsoleSink::OnEnd() {
    if (m_drawProgress) {
        DrawProgress();
        ClearProgress();
        std::fputc('\a', m_err);
        std::fflush(m_err);
    }
}

void ConsoleSink::ShowNote(std::string_view text) {
    std::fflush(m_out);
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), m_err);
    std::fflush(m_err);
}
