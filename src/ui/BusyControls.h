#pragma once

#include "CDialog.h"
#include "resource.h"

#include <array>

// Disables the controls whose input a run depends on for as long as the guard lives, and
// enables them again, in the same order, at every way out of the run.
class BusyControls {
  public:
    explicit BusyControls(CDialog& dialog) : m_dialog(dialog) { SetAll(false); }
    ~BusyControls() { SetAll(true); }
    BusyControls(const BusyControls&) = delete;
    BusyControls& operator=(const BusyControls&) = delete;

    static constexpr std::array<int, 9> kControls = {
        IDC_START,   IDC_FIND_TEXT,   IDC_REPLACE_TEXT, IDC_REPLACE_FIRST,  IDC_REPLACE_ALL,
        IDC_PATTERN, IDC_IGNORE_CASE, IDC_WHOLE_WORD,   IDC_ANY_LINE_BREAKS};

  private:
    void SetAll(bool enable) {
        for (const int id : kControls) {
            m_dialog.GetDlgItem(id).EnableWindow(enable);
        }
    }

    CDialog& m_dialog;
};
