#pragma once

#include "CWinApp.h"

// The application: runs the main dialog modally at start and ends the program when it closes.
class CReplaceApp : public CWinApp {
  public:
    CReplaceApp() = default;
    ~CReplaceApp() override = default;

    bool OnCommand(int commandId) override;
    bool InitInstance() override;
};

extern CReplaceApp theApp;
