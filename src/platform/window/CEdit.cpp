/*
 * Measures and scrolls an edit box in displayed lines, so wrapped text counts once per row;
 * without a box the count is 0 and scrolling does nothing.
 */
#include "CEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>

#include <algorithm>

int CEdit::GetLineCount() const {
    if (m_edit.isNull()) {
        return 0;
    }
    // The plain-text layout measures the document in displayed lines.
    const int lines =
        static_cast<int>(m_edit->document()->documentLayout()->documentSize().height());
    // An existing box reports at least 1.
    return std::max(1, lines);
}

void CEdit::LineScroll(int lines, int columns) {
    if (m_edit.isNull()) {
        return;
    }
    QScrollBar* vertical = m_edit->verticalScrollBar();
    // The move is relative and stops at either end: from 5 in a range of 0 to 8, 10 lines lead to
    // 8.
    vertical->setValue(
        std::clamp(vertical->value() + lines, vertical->minimum(), vertical->maximum()));
    if (columns != 0) {
        QScrollBar* horizontal = m_edit->horizontalScrollBar();
        horizontal->setValue(horizontal->value() + columns);
    }
}
