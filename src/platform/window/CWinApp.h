#pragma once

#include "CString.h"
#include "PlatformServices.h"

#include <QString>

#include <memory>

class CDialog;

// The application object. The program defines exactly one, as a global constructed before the
// entry function runs; the entry function (in this layer) makes the toolkit's application,
// works out the application's name and help file from the program file, calls InitInstance once
// and ends the program when it returns. There is no message loop of the application's own: the
// modal loops of the dialogs that InitInstance runs are the program's loops.
class CWinApp {
  public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The one application object.
    static CWinApp* Current() { return s_current; }

    // Start-up; its result is the platform's to act on (false: no message loop, end).
    virtual bool InitInstance() { return false; }
    virtual int ExitInstance() { return 0; }

    // The application's message table: commands that no dialog handled come here. Returns
    // whether the command was handled.
    virtual bool OnCommand(int commandId);

    // The standard help handler: asks the help viewer for the topic of the dialog that holds
    // the keyboard focus, and tells the user when no viewer could be started.
    void OnHelp();
    void WinHelp(unsigned topic);

    // Called by the entry function before InitInstance: the application's name (unless one was
    // given) and the help file follow from the program file's full path.
    void SetProgramFile(const CString& programFile);
    // The entry function's work, for the program's main.
    int RunProgram(int argc, char** argv);

    PlatformServices& Services() { return *m_services; }
    void SetServices(std::unique_ptr<PlatformServices> services) {
        m_services = std::move(services);
    }

    CString m_pszAppName;
    CString m_pszHelpFilePath;
    CDialog* m_pMainWnd = nullptr;  // the main dialog while it runs; cleared when it goes

  private:
    static inline CWinApp* s_current = nullptr;
    bool m_nameGiven;
    std::unique_ptr<PlatformServices> m_services;
};

// The application's name for a program file: its name without folder, then without extension.
CString AppNameFromProgramFile(const CString& programFile);
// The help file beside the program file: its extension replaced by ".HLP" (or ".HLP" added).
CString HelpFileForProgramFile(const CString& programFile);

// Topic numbers of the help file: a dialog's topic is this base plus its template number.
inline constexpr unsigned kDialogHelpTopicBase = 0x20000;
