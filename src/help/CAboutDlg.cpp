#include "CAboutDlg.h"

#include "AuthorDetails.h"
#include "CWinApp.h"
#include "DialogTemplates.h"
#include "HelpTexts.h"
#include "MessageMap.h"
#include "resource.h"

namespace {

// The message table: each command and the handler it goes to.
constexpr MessageEntry<CAboutDlg> kMessageMap[] = {
    {IDC_WEB_LINK, &CAboutDlg::OnWebLink},
    {IDC_MAIL_LINK, &CAboutDlg::OnMailLink},
};

// Hands an address to the desktop. Whether anything could open it is not told: without a
// browser or a mail program the window simply stays as it is.
void OpenThroughDesktop(const QString& address) {
    if (CWinApp* app = CWinApp::Current()) {
        app->Services().OpenUrl(address);
    }
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(AboutDialogTemplate(), parent), m_strDescription(help_text::kDescription) {}

bool CAboutDlg::OnCommand(int commandId) {
    return DispatchCommand(*this, kMessageMap, commandId) || CDialog::OnCommand(commandId);
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_DESCRIPTION, m_strDescription);
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_tooltip.Create(this);
    m_tooltip.Activate(true);
    m_tooltip.AddTool(GetDlgItem(IDC_WEB_LINK), help_text::kTipWebLink);
    m_tooltip.AddTool(GetDlgItem(IDC_MAIL_LINK), help_text::kTipMailLink);
    return true;
}

bool CAboutDlg::PreTranslateMessage(QObject* target, QEvent* event) {
    m_tooltip.RelayEvent(target, event);
    return CDialog::PreTranslateMessage(target, event);
}

void CAboutDlg::OnWebLink() {
    OpenThroughDesktop(QString::fromUtf8(author_details::kProgramPage));
}

void CAboutDlg::OnMailLink() {
    OpenThroughDesktop(QStringLiteral("mailto:") + QString::fromUtf8(author_details::kEmail));
}
