#pragma once

#include <string>
#include <vector>

#include "RunWindow.h"

// A window for the run that does nothing but write down every call, in order, so that a test
// can check the steps of a run, its log and the progress positions it shows.
class RecordingWindow : public RunWindow {
  public:
    std::vector<std::string> calls;
    std::vector<int> positions;          // every position set, in order
    std::vector<std::string> shownLogs;  // the log at every load-direction exchange
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<ErrorIcon> errorIcons;

    void UpdateData(bool save) override {
        calls.push_back(save ? "store" : "load");
        if (!save) {
            shownLogs.push_back(m_strLog);
        }
    }
    void EnableControl(int id, bool enable) override {
        calls.push_back((enable ? "enable " : "disable ") + std::to_string(id));
    }
    void ScrollLogToEnd() override { calls.push_back("scroll"); }
    void SetProgressRange(std::uint16_t lower, std::uint16_t upper) override {
        calls.push_back("range " + std::to_string(lower) + "-" + std::to_string(upper));
    }
    void SetProgressPos(int position) override {
        calls.push_back("pos " + std::to_string(position));
        positions.push_back(position);
    }
    void ShowMessage(const CString& text) override {
        calls.push_back("message");
        messages.push_back(text);
    }
    void ShowError(const CString& text, ErrorIcon icon) override {
        calls.push_back("error");
        errors.push_back(text);
        errorIcons.push_back(icon);
    }
    void MessageBeep() override { calls.push_back("beep"); }
};
