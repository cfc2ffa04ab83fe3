/*
 * Shows delayed tips for registered controls, driven by the events its owner relays. The pointer
 * reaching a control makes its tool pending and starts a single-shot timer; when that fires, the
 * tool moves from pending to shown. Leaving the control, a click, a key press or deactivation of
 * the window clears both, and the two are never set together.
 */
#include "CToolTipCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>

#include "TextConversion.h"

bool CToolTipCtrl::Create(QWidget* owner) {
    m_owner = owner;
    m_delay = new QTimer(owner);  // the owner deletes it with itself
    m_delay->setSingleShot(true);
    // With the owner as context, the connection ends when the owner is destroyed.
    QObject::connect(m_delay, &QTimer::timeout, owner, [this] { Show(); });
    return true;
}

void CToolTipCtrl::Activate(bool active) {
    m_active = active;
    if (!active) {
        Hide();
    }
}

bool CToolTipCtrl::AddTool(CWnd tool, const CString& text) {
    if (!tool) {
        return false;
    }
    m_tools.push_back({tool.Widget(), ToWidgetText(text)});
    return true;
}

// Events may arrive for a child inside a control, so ancestors match too. Where registered
// controls nest, the one added first wins.
const CToolTipCtrl::Tool* CToolTipCtrl::ToolAt(QObject* target) const {
    auto* widget = qobject_cast<QWidget*>(target);
    for (const Tool& tool : m_tools) {
        if (widget != nullptr && !tool.widget.isNull() &&
            (tool.widget == widget || tool.widget->isAncestorOf(widget))) {
            return &tool;
        }
    }
    return nullptr;
}

void CToolTipCtrl::RelayEvent(QObject* target, QEvent* event) {
    if (!m_active || m_owner.isNull() || m_delay.isNull()) {
        return;
    }
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove: {
            if (QApplication::activeWindow() != m_owner->window()) {
                Hide();
                return;
            }
            const Tool* tool = ToolAt(target);
            // A move carries its own position; on entering, the cursor is asked instead. The
            // position is updated on every move, so the tip appears where the pointer has got to,
            // not where it came in.
            if (event->type() == QEvent::MouseMove) {
                m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            } else if (auto* widget = qobject_cast<QWidget*>(target)) {
                m_pointer = QCursor::pos(widget->screen());
            }
            if (tool == nullptr) {
                Hide();
            } else if (tool != m_pending && tool != m_shown) {
                // Moving within the same control does not restart the delay or hide its tip; only
                // a different tool gets here.
                Hide();
                m_pending = tool;
                m_delay->start(m_owner->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
            }
            break;
        }
        case QEvent::Leave:
            // A control is left only when the pointer leaves it and all its children.
            if (const Tool* tool = ToolAt(target); tool != nullptr && tool->widget == target) {
                Hide();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::WindowDeactivate:
            Hide();
            break;
        default:
            break;
    }
}

// Checks everything again, because the window may have lost activation or the control may have
// been deleted during the delay. Dropping the pending tool lets a later move start afresh.
void CToolTipCtrl::Show() {
    if (m_pending == nullptr || m_owner.isNull() ||
        QApplication::activeWindow() != m_owner->window() || m_pending->widget.isNull()) {
        m_pending = nullptr;
        return;
    }
    m_shown = m_pending;
    m_pending = nullptr;
    QToolTip::showText(m_pointer + QPoint(0, 20), m_shown->text, m_shown->widget);
}

void CToolTipCtrl::Hide() {
    if (!m_delay.isNull()) {
        m_delay->stop();
    }
    m_pending = nullptr;
    // QToolTip is shared by the whole application, so it is hidden only if this object put a tip
    // up.
    if (m_shown != nullptr) {
        m_shown = nullptr;
        QToolTip::hideText();
    }
}

// Qt can close a tip by itself while m_shown is still set, hence the second check.
QString CToolTipCtrl::VisibleTip() const {
    return m_shown != nullptr && QToolTip::isVisible() ? QToolTip::text() : QString();
}
