#pragma once

#include "CDialog.h"
#include "CEdit.h"
#include "CProgressCtrl.h"
#include "CToolTipCtrl.h"
#include "FileIo.h"
#include "MatchOptions.h"
#include "RunSink.h"

#include <QIcon>

// The main window: the find and replacement boxes, the two mode buttons with the label that
// names the mode, the check boxes that say how the text is found, the start button, the status
// log and the progress bar, and the help menu.
// The start button runs the engine's replacement run, which reports to a small sink the
// dialog owns: it keeps the log in m_strLog and shows it, moves the bar and shows the boxes.
class CReplaceDlg : public CDialog {
  public:
    explicit CReplaceDlg(QWidget* parent = nullptr);
    ~CReplaceDlg() override;

    bool OnCommand(int commandId) override;

    // Handlers.
    void OnStartReplace();
    void OnReplaceAll();
    void OnReplaceFirst();
    void OnHelpAbout();
    void OnHelpQuestions();

    void ScrollLogToEnd();
    virtual void SetProgressPos(int position);

    // What the tooltips show now, for whoever looks at the window from outside.
    QString VisibleTip() const { return m_tooltip.VisibleTip(); }

    int m_bReplaceAll = 0;  // 0: first occurrence only; anything else: every occurrence
    // How the text to find is matched, each as its check box shows it (0 off, 1 on). A line
    // break typed in a box is the platform's own, while a page's may be CR LF: the window
    // finds line breaks of any kind unless the user says otherwise.
    int m_bPattern = 0;
    int m_bIgnoreCase = 0;
    int m_bWholeWord = 0;
    int m_bAnyLineBreaks = 1;
    CEdit m_editLog;
    CProgressCtrl m_progress;
    CString m_strFind;
    CString m_strReplace;
    CString m_strLog;
    CString m_strModeLabel;
    QIcon m_hIcon;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    bool CanClose() const override { return !m_running; }
    void OnCancel() override;
    void OnOK() override;
    // The calls a run makes on files: the system's; a test hands its own to see a slow disk.
    virtual FileIo& RunFiles() { return m_files; }

  private:
    class RunView;

    void SetMode(int replaceAll, const char* label);
    // The match choices of the check boxes, as the last exchange took them.
    MatchOptions ChosenOptions() const;
    // Lets the window paint during a run, without taking input, a few times a second.
    void PaintDuringRun();
    // Whether a paint tick has passed since the window last painted during a run.
    bool PaintDue() const;
    // Moves the bar to the last position the run gave.
    void ShowProgress();

    CToolTipCtrl m_tooltip;
    FileIo m_files;
    bool m_running = false;
    bool m_closeAsked = false;
    qint64 m_lastPaint = 0;
    int m_progressPos = 0;  // the run's last position, which the bar shows at the next tick
};
