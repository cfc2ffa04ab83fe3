#include "CReplaceApp.h"

#include "CReplaceDlg.h"
#include "StandardCommands.h"
#include "VersionInfo.h"
#include "resource.h"

#include <QApplication>

// The one application object.
CReplaceApp theApp;

bool CReplaceApp::OnCommand(int commandId) {
    // The message table: the help command goes to the standard help handler.
    if (commandId == ID_HELP) {
        OnHelp();
        return true;
    }
    return CWinApp::OnCommand(commandId);
}

bool CReplaceApp::InitInstance() {
    // The dialogs hold no embedded controls of other programs, so there is no container support
    // to enable; the version record goes to the toolkit for whoever asks the program.
    QApplication::setApplicationVersion(kVersionText);
    CReplaceDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
