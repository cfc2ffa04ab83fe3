#pragma once

#include <cstdint>

#include "CString.h"

// What a replacement run knows of the window it runs in: four fields and a few operations. The
// main dialog implements it, and so does the batch tool, which shows the same log on its
// standard output; the run itself never sees more of either.
class RunWindow {
  public:
    enum class ErrorIcon { Stop, Warning };

    virtual ~RunWindow() = default;

    // Data exchange: true takes the texts from the controls into the fields, false shows the
    // fields in the controls.
    virtual void UpdateData(bool saveAndValidate) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual void ScrollLogToEnd() = 0;
    virtual void SetProgressRange(std::uint16_t lower, std::uint16_t upper) = 0;
    virtual void SetProgressPos(int position) = 0;
    // The application's message box with the warning icon and an OK button; returns when the
    // user has closed it.
    virtual void ShowMessage(const CString& text) = 0;
    // The box that tells of a file or memory error that stopped the run.
    virtual void ShowError(const CString& text, ErrorIcon icon) = 0;
    virtual void MessageBeep() = 0;

    CString m_strFind;      // the text to find; the run reads it
    CString m_strReplace;   // the replacement text; the run reads it
    CString m_strLog;       // the status log; the run rewrites it
    int m_bReplaceAll = 0;  // 0: first occurrence only; anything else: every occurrence
};
