#include "CQuestionsDlg.h"

#include "DialogTemplates.h"
#include "HelpTexts.h"
#include "MessageMap.h"
#include "resource.h"

namespace {

// The message table: each command and the handler it goes to.
constexpr MessageEntry<CQuestionsDlg> kMessageMap[] = {
    {IDC_TOPIC_HOWTO, &CQuestionsDlg::OnTopicHowTo},
    {IDC_TOPIC_FILELIST, &CQuestionsDlg::OnTopicFileList},
    {IDC_TOPIC_SHORTCOMINGS, &CQuestionsDlg::OnTopicShortcomings},
    {IDC_TOPIC_STATUS, &CQuestionsDlg::OnTopicStatus},
};

}  // namespace

CQuestionsDlg::CQuestionsDlg(QWidget* parent) : CDialog(QuestionsDialogTemplate(), parent) {}

bool CQuestionsDlg::OnCommand(int commandId) {
    return DispatchCommand(*this, kMessageMap, commandId) || CDialog::OnCommand(commandId);
}

void CQuestionsDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_ANSWER, m_editAnswer);
    DDX_Text(pDX, IDC_ANSWER, m_strAnswer);
}

bool CQuestionsDlg::OnInitDialog() {
    // The first exchange binds the answer box and leaves it empty.
    CDialog::OnInitDialog();
    return true;
}

// A topic's answer takes the whole box and shows from its first line, also when the same
// answer is shown again.
void CQuestionsDlg::ShowAnswer(const char* answer) {
    UpdateData(true);
    m_strAnswer = answer;
    UpdateData(false);
}

void CQuestionsDlg::OnTopicHowTo() {
    ShowAnswer(help_text::kAnswerHowTo);
}
void CQuestionsDlg::OnTopicFileList() {
    ShowAnswer(help_text::kAnswerFileList);
}
void CQuestionsDlg::OnTopicShortcomings() {
    ShowAnswer(help_text::kAnswerShortcomings);
}
void CQuestionsDlg::OnTopicStatus() {
    ShowAnswer(help_text::kAnswerStatus);
}
