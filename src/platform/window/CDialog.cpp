// CDialog: its life, from its making through a modal or modeless run, placed when it shows, to
// its end by OK, Cancel or the close box.

#include "CDialog.h"

#include "DialogHost.h"
#include "StandardCommands.h"
#include "WindowActivation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <utility>

namespace {

DialogHost& Host() {
    // Made on first use: the application object, a global itself, fills it in while it is made.
    static DialogHost host;
    return host;
}

QWidget* OwnerFor(QWidget* parent) {
    if (parent != nullptr) {
        return parent;
    }
    return Host().mainWindow ? Host().mainWindow() : nullptr;
}

}  // namespace

void SetDialogHost(DialogHost host) {
    Host() = std::move(host);
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(OwnerFor(parent), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowCloseButtonHint),
      m_template(dialogTemplate) {}

CDialog::~CDialog() {
    if (Host().dialogGone) {
        Host().dialogGone(this);
    }
}

void CDialog::Create() {
    if (m_built) {
        return;
    }
    Build();
    if (OnInitDialog()) {
        for (const Control& control : m_controls) {
            if (control.widget->focusPolicy() == Qt::StrongFocus && control.widget->isEnabled()) {
                control.widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

int CDialog::DoModal() {
    Create();
    const int result = exec();
    // The window it was modal over takes input again and becomes the active window, also where
    // no window manager hands the activation back.
    ActivateWindow(parentWidget());
    return result;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::EndDialog(int result) {
    if (!CanClose()) {
        return;
    }
    done(result);
}

bool CDialog::OnCommand(int commandId) {
    switch (commandId) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        default:
            return Host().command && Host().command(commandId);
    }
}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// A dialog stands centred over the window it belongs to, the main window centred in the work
// area; either is moved inside the work area where it would cross an edge. The frame is
// centred where the desktop reports one, the client area where none is known yet.
void CDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        const QScreen* screen =
            owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            const QRect over = owner != nullptr ? owner->frameGeometry() : area;
            const QSize frame = frameGeometry().size();
            const int x = over.x() + (over.width() - frame.width()) / 2;
            const int y = over.y() + (over.height() - frame.height()) / 2;
            move(std::max(area.left(), std::min(x, area.right() + 1 - frame.width())),
                 std::max(area.top(), std::min(y, area.bottom() + 1 - frame.height())));
        }
    }
    QDialog::showEvent(event);
}

void CDialog::reject() {
    OnCommand(IDCANCEL);
}
void CDialog::accept() {
    OnCommand(IDOK);
}

void CDialog::closeEvent(QCloseEvent* event) {
    // The close box is the Cancel command.
    event->ignore();
    OnCommand(IDCANCEL);
}
