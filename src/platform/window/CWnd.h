#pragma once

#include <QWidget>

// A handle to one control of a dialog, as GetDlgItem gives it: not an owner, just a way to
// reach the widget. An empty handle (no such control) ignores what it is asked.
class CWnd {
  public:
    explicit CWnd(QWidget* widget = nullptr) : m_widget(widget) {}

    QWidget* Widget() const { return m_widget; }
    explicit operator bool() const { return m_widget != nullptr; }

    // Returns whether the control was disabled before.
    bool EnableWindow(bool enable = true) {
        if (m_widget == nullptr) {
            return false;
        }
        const bool wasDisabled = !m_widget->isEnabled();
        m_widget->setEnabled(enable);
        return wasDisabled;
    }
    bool IsWindowEnabled() const { return m_widget != nullptr && m_widget->isEnabled(); }

  private:
    QWidget* m_widget;
};
