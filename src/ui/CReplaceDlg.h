#pragma once

#include <QIcon>

#include "CDialog.h"
#include "CEdit.h"
#include "CProgressCtrl.h"
#include "CToolTipCtrl.h"
#include "RunWindow.h"

// The main window: the find and replacement boxes, the two mode buttons with the label that
// names the mode, the start button, the status log and the progress bar, and the help menu.
// The start button runs the engine's replacement run with this dialog as its window; the
// run's fields (texts, mode, log) live in RunWindow.
class CReplaceDlg : public CDialog, public RunWindow {
  public:
    explicit CReplaceDlg(QWidget* parent = nullptr);
    ~CReplaceDlg() override = default;

    bool OnCommand(int commandId) override;

    // The run's window operations.
    void UpdateData(bool saveAndValidate) override { CDialog::UpdateData(saveAndValidate); }
    void EnableControl(int controlId, bool enable) override;
    void ScrollLogToEnd() override;
    void SetProgressRange(std::uint16_t lower, std::uint16_t upper) override;
    void SetProgressPos(int position) override;
    void ShowMessage(const CString& text) override;
    void ShowError(const CString& text, ErrorIcon icon) override;
    void MessageBeep() override;

    // Handlers.
    void OnStartReplace();
    void OnReplaceAll();
    void OnReplaceFirst();
    void OnHelpAbout();
    void OnHelpQuestions();

    // What the tooltips show now, for whoever looks at the window from outside.
    QString VisibleTip() const { return m_tooltip.VisibleTip(); }
    bool IsRunning() const { return m_running; }

    CString m_strModeLabel;
    CEdit m_editLog;
    CProgressCtrl m_progress;
    QIcon m_hIcon;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    bool CanClose() const override { return !m_running; }
    void OnCancel() override;
    void OnOK() override;

  private:
    void SetMode(int replaceAll, const char* label);
    // Lets the window paint during a run, without taking input, a few times a second.
    void PaintDuringRun();

    CToolTipCtrl m_tooltip;
    bool m_running = false;
    bool m_closeAsked = false;
    qint64 m_lastPaint = 0;
};
