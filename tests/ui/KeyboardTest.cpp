#include "CAboutDlg.h"
#include "CQuestionsDlg.h"
#include "CReplaceApp.h"
#include "CReplaceDlg.h"
#include "HelpTestSupport.h"
#include "TempDir.h"
#include "resource.h"

#include <qpa/qwindowsysteminterface.h>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

// The main dialog with a hook into its run: called once, when the run first moves the bar.
class HookedDialog : public CReplaceDlg {
  public:
    std::function<void()> duringRun;

    void SetProgressPos(int position) override {
        CReplaceDlg::SetProgressPos(position);
        if (duringRun) {
            std::exchange(duringRun, nullptr)();
        }
    }
};

// Input the way the window system hands it over: queued, and delivered only when the program
// next takes its pending events.
void QueueClick(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), widget->rect().center());
    const QPointF global = widget->mapToGlobal(widget->rect().center());
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, local, global, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
            Qt::LeftButton, type);
    }
}
void QueueKey(QWidget* widget, int key, const QString& text = QString()) {
    QWindow* window = widget->window()->windowHandle();
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, type, key, Qt::NoModifier, text);
    }
}

// The widget that takes the keys now: an open pop-up menu, or the focused widget.
QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    return QApplication::focusWidget();
}

void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(KeyTarget(), static_cast<Qt::Key>(key), modifiers);
}

QMenu* HelpMenu(const CDialog& dialog) {
    return dialog.MenuBar()->actions().first()->menu();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

  private:
    RecordingServices* m_services = nullptr;
    std::unique_ptr<HookedDialog> m_dialog;

    void Open() { QVERIFY(OpenAsMainWindow(m_dialog)); }
    void Type(int id, const QString& text) {
        QWidget* box = m_dialog->GetDlgItem(id).Widget();
        box->setFocus();
        QTest::keyClicks(box, text);
    }
    // Fills the boxes and the log, so that a test sees whether anything of them was lost.
    void FillIn() {
        Type(IDC_FIND_TEXT, "old");
        Type(IDC_REPLACE_TEXT, "new");
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_REPLACE_ALL), Qt::LeftButton);
    }
    void ExpectUnchanged() {
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(BoxText(*m_dialog, IDC_FIND_TEXT), QString("old"));
        QCOMPARE(BoxText(*m_dialog, IDC_REPLACE_TEXT), QString("new"));
        QCOMPARE(m_dialog->m_bReplaceAll, 1);
    }

  private Q_SLOTS:
    void init() { m_services = InstallServices("/opt/vantrel/Vantrel"); }
    void cleanup() {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        m_dialog.reset();
        theApp.m_pMainWnd = nullptr;
    }

    // Keys that go to the menu bar or to an open pop-up are the menu's own: they move in it,
    // trigger the highlighted command or leave it, and never end the dialog.
    void menuKeysNeverEndTheDialog_data() {
        QTest::addColumn<QString>("keys");
        // F10 or a lone Alt moves to the menu bar; a click opens the menu with the mouse.
        // Escape in a pop-up closes it and leaves its title highlighted; Escape again leaves
        // the menu bar.
        for (const char* keys : {"F10 Down Escape Escape", "F10 Down Down Up Escape Escape",
                                 "F10 Escape Return Escape Escape", "Alt Return Escape Escape",
                                 "Alt Escape", "Alt Down Escape Escape", "Click Down Escape Escape",
                                 "Click Up Escape Escape", "F10 Left Right Escape Escape"}) {
            QTest::newRow(keys) << QString(keys);
        }
    }
    void menuKeysNeverEndTheDialog() {
        QFETCH(QString, keys);
        Open();
        FillIn();
        Item<QPlainTextEdit>(*m_dialog, IDC_FIND_TEXT)->setFocus();
        for (const QString& key : keys.split(' ')) {
            if (key == "Click") {
                QMenuBar* bar = m_dialog->MenuBar();
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  bar->actionGeometry(bar->actions().first()).center());
                QTRY_VERIFY(HelpMenu(*m_dialog)->isVisible());
            } else if (key == "Alt") {
                QTest::keyPress(KeyTarget(), Qt::Key_Alt, Qt::AltModifier);
                QTest::keyRelease(KeyTarget(), Qt::Key_Alt);
            } else {
                Press(QKeySequence::fromString(key)[0].key());
            }
            QVERIFY2(m_dialog->isVisible(), qPrintable("ended after " + key));
        }
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(!m_dialog->MenuBar()->hasFocus());
        ExpectUnchanged();
        // Back in the dialog, Escape is the Cancel command again.
        Press(Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
    }

    // Every command of the menu can be reached from the keyboard, with F10 or Alt, from a box
    // being typed into; Return opens the highlighted one, and after its window closes the main
    // window is active with everything as it was.
    void theKeyboardOpensEachHelpWindow_data() {
        QTest::addColumn<QString>("into");
        QTest::addColumn<int>("downs");
        QTest::addColumn<bool>("about");
        QTest::newRow("F10, the questions") << "F10" << 1 << false;
        QTest::newRow("F10, About") << "F10" << 2 << true;
        // Alt highlights the menu; Return opens it with its first command highlighted.
        QTest::newRow("Alt while typing, About") << "Alt" << 1 << true;
    }
    void theKeyboardOpensEachHelpWindow() {
        QFETCH(QString, into);
        QFETCH(int, downs);
        QFETCH(bool, about);
        Open();
        FillIn();
        Item<QPlainTextEdit>(*m_dialog, IDC_REPLACE_TEXT)->setFocus();
        if (into == "Alt") {
            QTest::keyPress(KeyTarget(), Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(KeyTarget(), Qt::Key_Alt);
            Press(Qt::Key_Return);  // opens the menu that Alt highlighted
        } else {
            Press(Qt::Key_F10);
        }
        QTRY_VERIFY(HelpMenu(*m_dialog)->isVisible());
        for (int i = 0; i < downs; ++i) {
            Press(Qt::Key_Down);
        }
        QCOMPARE(HelpMenu(*m_dialog)->activeAction()->text(),
                 QString(about ? "О программе..." : "Вопросы и ответы"));
        int seen = 0;
        const auto close = [&](CDialog& window) {
            ++seen;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!window.isVisible());
        };
        QTimer waiter;
        waiter.setInterval(5);
        connect(&waiter, &QTimer::timeout, [&] {
            auto* window = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
            if (window != nullptr && window != m_dialog.get() && window->isVisible() &&
                QApplication::activeWindow() == window) {
                QVERIFY((dynamic_cast<CAboutDlg*>(window) != nullptr) == about);
                close(*window);
            }
        });
        waiter.start();
        Press(Qt::Key_Return);
        QTRY_COMPARE(seen, 1);
        waiter.stop();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_dialog.get()));
        ExpectUnchanged();
        QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDC_REPLACE_TEXT).Widget());
    }

    // A run gives the focus back to the control that held it when the run began, so that the
    // next Return starts the next run instead of reaching the log and ending the program.
    void aRunGivesTheFocusBack_data() {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("Return on the start button") << false;
        QTest::newRow("a click on the start button") << true;
    }
    void aRunGivesTheFocusBack() {
        QFETCH(bool, mouse);
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("page.html", "Copyright 2020");
        WriteBytes("List.txt", ">page.html\r\n>\r\n");
        Open();
        Type(IDC_FIND_TEXT, "2020");
        Type(IDC_REPLACE_TEXT, "2021");
        auto* start = Item<QPushButton>(*m_dialog, IDC_START);
        if (mouse) {
            QTest::mouseClick(start, Qt::LeftButton);
        } else {
            Press(Qt::Key_Tab);
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), start);
            Press(Qt::Key_Return);
        }
        QCOMPARE(ReadBytes("page.html"), std::string("Copyright 2021"));
        QCOMPARE(QApplication::focusWidget(), start);
        // The second Return is a second run, which meets the replacement and stops.
        Press(Qt::Key_Return);
        QVERIFY(m_dialog->isVisible());
        QVERIFY(m_dialog->m_strLog.find("Файл page.html не нуждается в замене.") !=
                std::string::npos);
        QCOMPARE(QApplication::focusWidget(), start);
    }

    // Clicks and keys made while a run works are thrown away, not replayed after it: a second
    // run would apply a non-idempotent edit twice.
    void inputDuringARunIsDiscarded() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("page.html", "Copyright 2020.");
        WriteBytes("other.html", "Copyright 2020.");
        WriteBytes("List.txt", ">page.html\r\n>other.html\r\n>\r\n");
        Open();
        Type(IDC_FIND_TEXT, "Copyright 2020");
        Type(IDC_REPLACE_TEXT, "Copyright 2020-2026");
        auto* start = Item<QPushButton>(*m_dialog, IDC_START);
        auto* all = Item<QPushButton>(*m_dialog, IDC_REPLACE_ALL);
        QWidget* find = m_dialog->GetDlgItem(IDC_FIND_TEXT).Widget();
        m_dialog->duringRun = [&] {
            QueueClick(start);
            QueueClick(all);
            QueueKey(find, Qt::Key_X, "x");
            QueueKey(start, Qt::Key_Escape);
        };
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(ReadBytes("page.html"), std::string("Copyright 2020-2026."));
        QCOMPARE(ReadBytes("other.html"), std::string("Copyright 2020-2026."));
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->m_bReplaceAll, 0);
        QCOMPARE(BoxText(*m_dialog, IDC_FIND_TEXT), QString("Copyright 2020"));
        // The window takes input again once the run is over.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(m_dialog->m_bReplaceAll, 1);
    }

    // After a message box closes, however it was closed, the window it was over is active and
    // takes the next key.
    void aMessageBoxHandsTheKeyboardBack_data() {
        QTest::addColumn<bool>("help");
        QTest::addColumn<int>("closeKey");
        QTest::newRow("empty text, Return") << false << int(Qt::Key_Return);
        QTest::newRow("empty text, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("no help viewer, Escape") << true << int(Qt::Key_Escape);
    }
    void aMessageBoxHandsTheKeyboardBack() {
        QFETCH(bool, help);
        QFETCH(int, closeKey);
        m_services->helpAvailable = false;
        Open();
        QWidget* replace = m_dialog->GetDlgItem(IDC_REPLACE_TEXT).Widget();
        auto* start = Item<QPushButton>(*m_dialog, IDC_START);
        int boxes = 0;
        QTimer answerer;
        answerer.setInterval(5);
        connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible() && QApplication::activeWindow() == box) {
                ++boxes;
                QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(closeKey));
            }
        });
        answerer.start();
        if (help) {
            replace->setFocus();
            Press(Qt::Key_F1);
        } else {
            start->setFocus();
            Press(Qt::Key_Return);
        }
        answerer.stop();
        QCOMPARE(boxes, 1);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_dialog.get()));
        QCOMPARE(QApplication::focusWidget(), help ? replace : static_cast<QWidget*>(start));
        Type(IDC_FIND_TEXT, "typed");
        QCOMPARE(BoxText(*m_dialog, IDC_FIND_TEXT), QString("typed"));
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
