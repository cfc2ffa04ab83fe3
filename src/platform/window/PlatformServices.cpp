#include "PlatformServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void PlatformServices::Beep() {
    QApplication::beep();
}

bool PlatformServices::OpenUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

bool PlatformServices::ShowHelp(const QString& helpFile, unsigned /*topic*/) {
    // No viewer on this desktop reads numbered topics; the desktop opens the help file itself.
    if (!QFileInfo::exists(helpFile)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile));
}
