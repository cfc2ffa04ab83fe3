#pragma once

#include "CString.h"
#include "CWnd.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QEvent;
class QObject;

// Tips for the controls of one dialog, one fixed text per control. It does not watch the
// controls itself: it learns where the pointer is only from the messages relayed to it, and
// shows a tip only while its dialog is the active window.
class CToolTipCtrl {
  public:
    // Makes the tip window for `owner`; it goes with the owner.
    bool Create(QWidget* owner);
    void Activate(bool active);
    // The tool covers the whole control.
    bool AddTool(CWnd tool, const CString& text);
    // Looks at any message for the owner or one of its controls; never consumes it.
    void RelayEvent(QObject* target, QEvent* event);

    // The tip now shown, or an empty text.
    QString VisibleTip() const;

  private:
    struct Tool {
        QPointer<QWidget> widget;
        QString text;
    };
    // Tools are named by their place in m_tools, which only grows.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t ToolAt(QObject* target) const;
    void Hide();
    void Show();
    void PlaceByPointer() const;

    QPointer<QWidget> m_owner;
    QPointer<QTimer> m_delay;  // owned by the owner, as the tip window is
    std::vector<Tool> m_tools;
    std::size_t m_pending = kNone;  // the tool whose tip waits for its delay
    std::size_t m_shown = kNone;    // the tool whose tip shows
    QPoint m_pointer;
    bool m_active = false;
};
