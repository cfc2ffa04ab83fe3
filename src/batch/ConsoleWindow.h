#pragma once

#include <cstdio>
#include <string_view>

#include "RunWindow.h"

// The batch tool's window: the log goes to standard output as the run writes it, messages and
// errors to standard error, and a progress bar is drawn on standard error when that is a
// terminal. The texts are set before the run; there are no controls to enable.
class ConsoleWindow : public RunWindow {
  public:
    ConsoleWindow(std::FILE* out, std::FILE* err, bool drawProgress);
    ~ConsoleWindow() override;

    void UpdateData(bool saveAndValidate) override;
    void EnableControl(int, bool) override {}
    void ScrollLogToEnd() override { ShowNewLog(); }
    void SetProgressRange(std::uint16_t lower, std::uint16_t upper) override;
    void SetProgressPos(int position) override;
    void ShowMessage(const CString& text) override;
    void ShowError(const CString& text, ErrorIcon icon) override;
    void MessageBeep() override;

    // Writes a text of the batch tool's own to standard error, clear of the progress bar, which
    // the next refresh draws again.
    void ShowNote(std::string_view text);

  private:
    void ShowNewLog();
    void DrawProgress();
    void ClearProgress();

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_drawProgress;
    bool m_progressShown = false;
    CString::size_type m_logShown = 0;  // how much of the log is on standard output already
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
};
