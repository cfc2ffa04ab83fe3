#pragma once

#include <functional>

class CDialog;
class QWidget;

// What the dialogs ask of the application above them, each time they need it. The application
// fills it in for as long as it lives; left empty, a dialog given no parent has no owner, and
// the commands that no dialog handles go nowhere.
struct DialogHost {
    std::function<QWidget*()> mainWindow;  // the owner of a dialog given no parent
    // Takes a command that no dialog handled; returns whether it was handled.
    std::function<bool(int commandId)> command;
    // Told when a dialog goes, which may be the main window.
    std::function<void(const CDialog* dialog)> dialogGone;
};
void SetDialogHost(DialogHost host);
