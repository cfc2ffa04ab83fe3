#include "AfxMessageBox.h"

#include "MessageBoxSetting.h"
#include "StandardCommands.h"
#include "WindowActivation.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace {

MessageBoxSetting& Setting() {
    // Made on first use: the application object, a global itself, fills it in while it is made.
    static MessageBoxSetting setting;
    return setting;
}

constexpr QChar kWordJoiner(0x2060);

// The text as the box lays it out: no line is broken after a folder separator or a hyphen
// inside a word, so that a path which fits on a line stands on one line, and one that does not
// is broken only where the line ends. The joiners take no room and show nothing.
QString KeepWordsWhole(const QString& text) {
    QString shown;
    shown.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown += text[i];
        const bool breaksAfter = text[i] == '/' || text[i] == '\\' || text[i] == '-';
        if (breaksAfter && i + 1 < text.size() && !text[i + 1].isSpace()) {
            shown += kWordJoiner;
        }
    }
    return shown;
}

// The application's message box. What it copies with Ctrl+C is its text as given, without
// the joiners it is laid out with, so that a copied path is the file's real path.
class MessageBox : public QMessageBox {
  public:
    MessageBox(QWidget* owner, const QString& text) : QMessageBox(owner), m_text(text) {
        setText(KeepWordsWhole(text));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event != QKeySequence::Copy) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        const QString rule = "---------------------------\n";
        QString copied = rule + windowTitle() + '\n' + rule + m_text + '\n' + rule;
        for (QAbstractButton* button : buttons()) {
            copied += button->text().remove('&') + "   ";
        }
        QGuiApplication::clipboard()->setText(copied + '\n' + rule);
    }

  private:
    QString m_text;
};

}  // namespace

void SetMessageBoxSetting(MessageBoxSetting setting) {
    Setting() = std::move(setting);
}

int AfxMessageBox(std::string_view text, unsigned type) {
    const MessageBoxSetting& setting = Setting();
    QWidget* owner = setting.owner ? setting.owner() : nullptr;
    MessageBox box(owner, QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
    box.setWindowTitle(setting.caption ? setting.caption() : QString());
    box.setTextFormat(Qt::PlainText);
    box.setIcon((type & 0xF0) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The window the box stands over takes the keyboard again when it closes, however it was
    // closed.
    const QPointer<QWidget> over =
        QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner;
    box.exec();
    ActivateWindow(over);
    return IDOK;
}
