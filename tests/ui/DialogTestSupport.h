#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

#include "PlatformServices.h"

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
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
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
