#pragma once

#include <QString>

#include <functional>

class QWidget;

// Where the message boxes take their caption and their owner, asked each time a box opens, so
// that a box shows the application's name and main window as they are at that moment. The
// application fills it in for as long as it lives; left empty, a box has no caption and no owner.
struct MessageBoxSetting {
    std::function<QString()> caption;
    std::function<QWidget*()> owner;
};
void SetMessageBoxSetting(MessageBoxSetting setting);
