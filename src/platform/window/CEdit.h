#pragma once

#include <QPlainTextEdit>
#include <QPointer>

// A multi-line edit box, reached through the widget that the dialog made for it.
class CEdit {
  public:
    bool IsBound() const { return !m_edit.isNull(); }
    void Attach(QPlainTextEdit* edit) { m_edit = edit; }
    QPlainTextEdit* Widget() const { return m_edit; }

    // The number of lines as the box shows them: a line that wraps counts once per displayed
    // line.
    int GetLineCount() const;
    // Scrolls the view down by `lines` (up when negative); it never moves past either end.
    void LineScroll(int lines, int columns = 0);

  private:
    QPointer<QPlainTextEdit> m_edit;
};
