#pragma once

#include <QPointer>
#include <QProgressBar>

// A progress bar, reached through the widget that the dialog made for it.
class CProgressCtrl {
  public:
    bool IsBound() const { return !m_bar.isNull(); }
    void Attach(QProgressBar* bar) { m_bar = bar; }
    QProgressBar* Widget() const { return m_bar; }

    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const;

  private:
    QPointer<QProgressBar> m_bar;
};
