/*
 * Shows an application-modal box with a single OK button and then gives activation back to the
 * window it covered. Without an application object it still works, with no owner and an empty
 * title.
 */
#include "AfxMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "CDialog.h"
#include "CWinApp.h"
#include "WindowActivation.h"
#include "resource.h"

int AfxMessageBox(std::string_view text, unsigned type) {
    CWinApp* app = CWinApp::Current();
    QWidget* owner = app != nullptr ? app->m_pMainWnd : nullptr;
    QMessageBox box(owner);
    box.setWindowTitle(app != nullptr ? QString::fromLocal8Bit(app->m_pszAppName.c_str())
                                      : QString());
    // The length is passed because a string_view need not end in a null character.
    box.setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
    box.setTextFormat(Qt::PlainText);
    box.setIcon((type & 0xF0) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The window the box stands over takes the keyboard again when it closes, however it was
    // closed.
    const QPointer<QWidget> over =
        QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner;
    // exec() runs a nested event loop; if the covered window is destroyed meanwhile, the QPointer
    // becomes null instead of dangling.
    box.exec();
    ActivateWindow(over);
    return IDOK;
}
