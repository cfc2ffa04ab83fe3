#pragma once

#include "CDialog.h"
#include "CReplaceApp.h"
#include "PlatformServices.h"
#include "TextConversion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

template <class Widget>
Widget* Item(const CDialog& dialog, int id) {
    return qobject_cast<Widget*>(dialog.GetDlgItem(id).Widget());
}

// A box's text exactly as it holds it: no character folded into another.
inline QString BoxText(const CDialog& dialog, int id) {
    return QString::fromStdString(
        FromWidgetText(Item<QPlainTextEdit>(dialog, id)->document()->toRawText()));
}

inline bool ShowAndActivate(QWidget* window) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        return false;
    }
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Makes a new main window in `slot`, after the one it held is gone: the application's main
// window, built, shown and active, as the program runs it. Returns whether it became active.
template <class Dialog>
bool OpenAsMainWindow(std::unique_ptr<Dialog>& slot) {
    slot.reset();
    theApp.m_pMainWnd = nullptr;
    slot = std::make_unique<Dialog>();
    theApp.m_pMainWnd = slot.get();
    slot->Create();
    return ShowAndActivate(slot.get());
}

// The desktop as the tests see it: every beep, help request and opened address is written down
// instead of reaching the desktop.
class RecordingServices : public PlatformServices {
  public:
    int beeps = 0;
    std::vector<unsigned> helpTopics;
    std::vector<QString> openedUrls;
    bool helpAvailable = true;

    void Beep() override { ++beeps; }
    bool OpenUrl(const QString& url) override {
        openedUrls.push_back(url);
        return true;
    }
    bool ShowHelp(const QString&, unsigned topic) override {
        helpTopics.push_back(topic);
        return helpAvailable;
    }
};

// Puts recording services into the application, as if it ran from `programFile`.
template <class Services = RecordingServices>
Services* InstallServices(const char* programFile) {
    auto services = std::make_unique<Services>();
    Services* installed = services.get();
    theApp.SetServices(std::move(services));
    theApp.SetProgramFile(programFile);
    return installed;
}

// Answers the message boxes that a command shows while it runs: writes down each box's text,
// icon and caption, and presses its OK button.
class MessageBoxAnswerer {
  public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };
    std::vector<Seen> seen;
    std::function<void()> whileShown;  // runs while a box is open, before it is answered

    MessageBoxAnswerer() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            // The text as it reads: without the invisible joiners that keep a path whole.
            seen.push_back({box->windowTitle(), box->text().remove(QChar(0x2060)), box->icon()});
            if (whileShown) {
                whileShown();
            }
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start();
    }

  private:
    QTimer m_timer;
};
