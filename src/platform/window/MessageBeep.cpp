/*
 * Passes the beep to the current application's services and stays silent when there is no
 * application; the value passed in has no effect.
 */
#include "MessageBeep.h"

#include "CWinApp.h"

void MessageBeep(unsigned /*type*/) {
    if (CWinApp* app = CWinApp::Current()) {
        app->Services().Beep();
    }
}
