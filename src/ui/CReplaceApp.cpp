#include "CReplaceApp.h"

#include "CReplaceDlg.h"
#include "resource.h"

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
    CReplaceDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
