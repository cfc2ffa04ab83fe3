// CDialog: the messages of the dialog and its controls, and the keys every dialog knows.

#include "CDialog.h"
#include "StandardCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Whether a widget belongs to the menu: the menu bar or one of its pop-ups.
bool IsMenu(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(widget) != nullptr ||
            qobject_cast<const QMenu*>(widget) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Every message of the dialog and its controls, down to the inner parts of a box, passes the
// dialog first. The menu is left out: keys that go to the menu bar or an open pop-up are the
// menu's own, and must never reach the dialog's OK and Cancel.
void CDialog::WatchMessages(QWidget* widget) {
    widget->installEventFilter(this);
    widget->setMouseTracking(true);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!IsMenu(child)) {
            child->installEventFilter(this);
            child->setMouseTracking(true);
        }
    }
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(watched, event)) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool CDialog::PreTranslateMessage(QObject* target, QEvent* event) {
    return StandardKeys(target, event);
}

bool CDialog::StandardKeys(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The dialog's own keys act once, where a key first arrives: at the control with the focus,
    // or at the dialog when no control has it.
    auto* widget = qobject_cast<QWidget*>(target);
    QWidget* focus = QApplication::focusWidget();
    if (widget == nullptr || (widget != focus && !(focus == nullptr && widget == this))) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key->key()) {
        case Qt::Key_Escape:
            OnCommand(IDCANCEL);
            return true;
        case Qt::Key_F1:
            if (modifiers != Qt::NoModifier) {
                return false;
            }
            OnCommand(ID_HELP);
            return true;
        case Qt::Key_F10:
            // Opens the first menu; the menu bar keeps the widget that had the focus, and
            // gives it back when the user leaves the menu.
            if (m_menuBar != nullptr && !m_menuBar->actions().isEmpty()) {
                m_menuBar->setActiveAction(m_menuBar->actions().first());
                return true;
            }
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                button->click();
                return true;
            }
            QWidget* box = widget;
            while (box != nullptr && qobject_cast<QPlainTextEdit*>(box) == nullptr) {
                box = box->parentWidget();
            }
            if (auto* edit = qobject_cast<QPlainTextEdit*>(box);
                edit != nullptr && !edit->isReadOnly()) {
                return false;  // the box types a line break
            }
            // Elsewhere Enter presses the default button, or gives the OK command when the
            // dialog has none.
            int command = IDOK;
            for (const ControlTemplate& control : m_template.controls) {
                if ((control.styles & kStyleDefaultButton) != 0) {
                    command = control.id;
                    break;
                }
            }
            OnCommand(command);
            return true;
        }
        default:
            return false;
    }
}
