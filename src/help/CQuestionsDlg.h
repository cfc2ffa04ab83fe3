#pragma once

#include "CDialog.h"
#include "CEdit.h"

// The questions-and-answers window, the program's help: four topic buttons, each putting its
// fixed answer into the read-only answer box in place of whatever was there. It reads and
// changes nothing of the main window.
class CQuestionsDlg : public CDialog {
  public:
    explicit CQuestionsDlg(QWidget* parent = nullptr);
    ~CQuestionsDlg() override = default;

    bool OnCommand(int commandId) override;

    // Handlers.
    void OnTopicHowTo();
    void OnTopicFileList();
    void OnTopicShortcomings();
    void OnTopicStatus();

    CEdit m_editAnswer;
    CString m_strAnswer;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

  private:
    void ShowAnswer(const char* answer);
};
