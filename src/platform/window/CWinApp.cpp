#include "CWinApp.h"

#include "AfxMessageBox.h"
#include "CDialog.h"
#include "DialogHost.h"
#include "MessageBoxSetting.h"
#include "StandardCommands.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Where the name of the file begins: after the last folder separator of any kind that a path
// may carry.
CString::size_type NameStart(const CString& path) {
    const auto separator = path.find_last_of("\\/:");
    return separator == CString::npos ? 0 : separator + 1;
}

}  // namespace

CString AppNameFromProgramFile(const CString& programFile) {
    // The folder goes first: a folder whose name holds a full stop must not lend its tail.
    CString name = programFile.substr(NameStart(programFile));
    const auto dot = name.rfind('.');
    if (dot != CString::npos) {
        name.erase(dot);
    }
    return name;
}

CString HelpFileForProgramFile(const CString& programFile) {
    const auto nameStart = NameStart(programFile);
    const auto dot = programFile.rfind('.');
    const CString stem =
        dot != CString::npos && dot >= nameStart ? programFile.substr(0, dot) : programFile;
    return stem + ".HLP";
}

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(appName != nullptr ? appName : ""),
      m_nameGiven(appName != nullptr),
      m_services(std::make_unique<PlatformServices>()) {
    s_current = this;
    // The boxes and dialogs below ask the application for what they need of it.
    SetMessageBoxSetting({[this] { return QString::fromLocal8Bit(m_pszAppName.c_str()); },
                          [this]() -> QWidget* { return m_pMainWnd; }});
    SetDialogHost({[this]() -> QWidget* { return m_pMainWnd; },
                   [this](int commandId) { return OnCommand(commandId); },
                   [this](const CDialog* dialog) {
                       if (m_pMainWnd == dialog) {
                           m_pMainWnd = nullptr;
                       }
                   }});
}

CWinApp::~CWinApp() {
    if (s_current == this) {
        s_current = nullptr;
        SetMessageBoxSetting({});
        SetDialogHost({});
    }
}

bool CWinApp::OnCommand(int commandId) {
    if (commandId == ID_HELP) {
        OnHelp();
        return true;
    }
    return false;
}

void CWinApp::OnHelp() {
    unsigned templateId = 0;
    QWidget* focus = QApplication::focusWidget();
    QWidget* top = focus != nullptr ? focus->window() : QApplication::activeWindow();
    if (const auto* dialog = dynamic_cast<const CDialog*>(top)) {
        templateId = static_cast<unsigned>(dialog->TemplateId());
    } else if (m_pMainWnd != nullptr) {
        templateId = static_cast<unsigned>(m_pMainWnd->TemplateId());
    }
    WinHelp(kDialogHelpTopicBase + templateId);
}

void CWinApp::WinHelp(unsigned topic) {
    if (!m_services->ShowHelp(QString::fromLocal8Bit(m_pszHelpFilePath.c_str()), topic)) {
        AfxMessageBox("Failed to launch help.", MB_OK | MB_ICONEXCLAMATION);
    }
}

void CWinApp::SetProgramFile(const CString& programFile) {
    if (!m_nameGiven) {
        m_pszAppName = AppNameFromProgramFile(programFile);
    }
    m_pszHelpFilePath = HelpFileForProgramFile(programFile);
}

int CWinApp::RunProgram(int argc, char** argv) {
    QApplication application(argc, argv);
    // The platform's own words (message-box buttons, an edit box's menu) in the program's
    // language.
    QTranslator platformWords;
    if (platformWords.load(QLocale(QLocale::Russian), "qtbase", "_",
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&platformWords);
    }
    SetProgramFile(QApplication::applicationFilePath().toLocal8Bit().toStdString());
    // A true result would ask for a message loop of the application's own; the program's loops
    // are its dialogs', so there is none to enter either way.
    InitInstance();
    return ExitInstance();
}
