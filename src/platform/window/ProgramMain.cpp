// The program's entry function: the platform's start-up around the one application object.

#include "CWinApp.h"

int main(int argc, char** argv) {
    CWinApp* app = CWinApp::Current();
    return app != nullptr ? app->RunProgram(argc, argv) : 1;
}
