#pragma once

#include "CReplaceApp.h"
#include "CReplaceDlg.h"
#include "DialogTestSupport.h"
#include "TextConversion.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <memory>

// The main window as the program runs it: the application's main window, shown and active.
inline std::unique_ptr<CReplaceDlg> OpenMainWindow() {
    std::unique_ptr<CReplaceDlg> dialog;
    OpenAsMainWindow(dialog);
    return dialog;
}

// The command of the main window's help menu that has this text.
inline QAction* HelpMenuCommand(const CDialog& main, const QString& text) {
    for (QAction* action : main.MenuBar()->actions().first()->menu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Runs `open`, which is to run a help window modally, and does `whileOpen` with each window of
// that class once it is shown and active; a window still open afterwards is closed with Cancel,
// so that `open` returns. Returns how many such windows were seen.
template <class Dialog>
int WhileOpen(const std::function<void()>& open, const std::function<void(Dialog&)>& whileOpen) {
    int seen = 0;
    bool busy = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (busy || dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        busy = true;
        ++seen;
        if (QTest::qWaitForWindowActive(dialog)) {
            whileOpen(*dialog);
        }
        if (dialog->isVisible()) {
            dialog->close();  // the close box: Cancel
        }
        busy = false;
    });
    timer.start();
    open();
    return seen;
}

// Whether the window shows every static text and button caption whole, on one line.
inline bool TextsFit(const QWidget& window, QString* cutOff) {
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isWindow() && label->pixmap().isNull() &&
            label->fontMetrics().horizontalAdvance(label->text()) > label->width()) {
            *cutOff = label->text();
            return false;
        }
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        // The caption needs a little room on each side of the button's frame.
        if (button->fontMetrics().horizontalAdvance(button->text()) + 8 > button->width() ||
            button->fontMetrics().height() + 4 > button->height()) {
            *cutOff = button->text();
            return false;
        }
    }
    return true;
}

// The first displayed line of a box that is wider than the box or that wraps inside a word
// (anywhere but after a blank or a hyphen), or an empty text when every line wraps as a reader
// expects.
inline QString BadlyWrappedLine(const QPlainTextEdit& box) {
    const int room = box.viewport()->width();
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QString text = block.text().mid(line.textStart(), line.textLength());
            const bool wrapped = i + 1 < layout->lineCount();
            if (line.naturalTextWidth() > room ||
                (wrapped && !text.endsWith(' ') && !text.endsWith('-'))) {
                return text;
            }
        }
    }
    return QString();
}
