#include "CToolTipCtrl.h"

#include "TextConversion.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <utility>

bool CToolTipCtrl::Create(QWidget* owner) {
    m_owner = owner;
    m_delay = new QTimer(owner);  // the owner deletes it with itself
    m_delay->setSingleShot(true);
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
    // The tip shows only to the pointer; a screen reader reads it as the control's description.
    if (tool.Widget()->accessibleDescription().isEmpty()) {
        tool.Widget()->setAccessibleDescription(m_tools.back().text);
    }
    return true;
}

std::size_t CToolTipCtrl::ToolAt(QObject* target) const {
    auto* widget = qobject_cast<QWidget*>(target);
    for (std::size_t i = 0; widget != nullptr && i < m_tools.size(); ++i) {
        const Tool& tool = m_tools[i];
        if (!tool.widget.isNull() && (tool.widget == widget || tool.widget->isAncestorOf(widget))) {
            return i;
        }
    }
    return kNone;
}

void CToolTipCtrl::RelayEvent(QObject* target, QEvent* event) {
    if (!m_active || m_owner.isNull() || m_delay.isNull()) {
        return;
    }
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove: {
            // A move that a control ignores (a push button does) goes on to its parents; it
            // still tells of the control under the pointer, not of the parent.
            if (event->type() == QEvent::MouseMove) {
                auto* widget = qobject_cast<QWidget*>(target);
                QWidget* under = QApplication::widgetAt(
                    static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                if (widget != nullptr && under != nullptr && widget != under &&
                    widget->isAncestorOf(under)) {
                    return;
                }
            }
            if (QApplication::activeWindow() != m_owner->window()) {
                Hide();
                return;
            }
            const std::size_t tool = ToolAt(target);
            if (event->type() == QEvent::MouseMove) {
                m_pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            } else if (auto* widget = qobject_cast<QWidget*>(target)) {
                m_pointer = QCursor::pos(widget->screen());
            }
            if (tool == kNone) {
                Hide();
            } else if (tool != m_pending && tool != m_shown) {
                Hide();
                m_pending = tool;
                m_delay->start(m_owner->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
            }
            break;
        }
        case QEvent::Leave:
            // A control is left only when the pointer leaves it and all its children.
            if (const std::size_t tool = ToolAt(target);
                tool != kNone && m_tools[tool].widget == target) {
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

void CToolTipCtrl::Show() {
    if (m_pending == kNone || m_owner.isNull() ||
        QApplication::activeWindow() != m_owner->window() || m_tools[m_pending].widget.isNull()) {
        m_pending = kNone;
        return;
    }
    m_shown = std::exchange(m_pending, kNone);
    QToolTip::showText(m_pointer, m_tools[m_shown].text, m_tools[m_shown].widget);
    PlaceByPointer();
}

// The tip stands just below the pointer, starting where it points, and is moved only as far as
// it must be to stay on the screen: left when it would cross the right edge, above the pointer
// when it would cross the bottom. The toolkit's own placing moves a tip that does not fit to
// the other side of the pointer, which puts a long one far from it.
void CToolTipCtrl::PlaceByPointer() const {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->inherits("QTipLabel") || !window->isVisible()) {
            continue;
        }
        const QScreen* screen = QGuiApplication::screenAt(m_pointer);
        if (screen == nullptr) {
            return;
        }
        const QRect area = screen->geometry();
        const QSize size = window->frameGeometry().size();
        constexpr int kBelowPointer = 20;  // room for the pointer's own picture
        const int x = std::min(m_pointer.x(), area.right() + 1 - size.width());
        int y = m_pointer.y() + kBelowPointer;
        if (y + size.height() > area.bottom() + 1) {
            y = m_pointer.y() - size.height() - 4;
        }
        window->move(std::max(x, area.left()), std::max(y, area.top()));
        return;
    }
}

void CToolTipCtrl::Hide() {
    if (!m_delay.isNull()) {
        m_delay->stop();
    }
    m_pending = kNone;
    if (m_shown != kNone) {
        m_shown = kNone;
        QToolTip::hideText();
    }
}

QString CToolTipCtrl::VisibleTip() const {
    return m_shown != kNone && QToolTip::isVisible() ? QToolTip::text() : QString();
}
