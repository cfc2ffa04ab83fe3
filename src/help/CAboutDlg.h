#pragma once

#include "CDialog.h"
#include "CToolTipCtrl.h"

#include <QString>

// The About window: the program's name and version, what it is for, the author, and two link
// buttons, one opening the program's page in the browser, one starting a letter to the author.
// Tips explain the two link buttons. It reads and changes nothing of the main window.
class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override = default;

    bool OnCommand(int commandId) override;

    // Handlers.
    void OnWebLink();
    void OnMailLink();

    // What the tips show now, for whoever looks at the window from outside.
    QString VisibleTip() const { return m_tooltip.VisibleTip(); }

    CString m_strDescription;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    bool OnInitDialog() override;

  private:
    CToolTipCtrl m_tooltip;
};
