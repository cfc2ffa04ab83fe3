#include "AfxMessageBox.h"
#include "CAboutDlg.h"
#include "CQuestionsDlg.h"
#include "CReplaceApp.h"
#include "CReplaceDlg.h"
#include "HelpTestSupport.h"
#include "MainDialogTexts.h"
#include "resource.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

#include <functional>

// Where the windows, the tips and the menu stand and how they draw. Run on a 1280 x 1024 screen,
// once with window frames and once without, as where no window manager runs.
namespace {

// The rectangle the user sees as the window: its frame where the desktop reports one, else its
// client area.
QRect Outline(const QWidget& window) {
    return window.frameGeometry();
}

void ExpectCentredOver(const QRect& window, const QRect& over) {
    QVERIFY2(qAbs(window.center().x() - over.center().x()) <= 1 &&
                 qAbs(window.center().y() - over.center().y()) <= 1,
             qPrintable(QString("window at %1,%2 %3x%4 over %5,%6 %7x%8")
                            .arg(window.x())
                            .arg(window.y())
                            .arg(window.width())
                            .arg(window.height())
                            .arg(over.x())
                            .arg(over.y())
                            .arg(over.width())
                            .arg(over.height())));
}

QWidget* VisibleTipWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

class PlacementTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<CReplaceDlg> m_dialog;

    void Open() { QVERIFY(OpenAsMainWindow(m_dialog)); }

  private Q_SLOTS:
    void init() { InstallServices("/opt/vantrel/Vantrel"); }
    void cleanup() {
        m_dialog.reset();
        theApp.m_pMainWnd = nullptr;
    }

    void theMainWindowStandsInTheMiddleOfTheWorkArea() {
        Open();
        ExpectCentredOver(Outline(*m_dialog), m_dialog->screen()->availableGeometry());
    }

    // Each match choice stands inside the window with its whole caption, clear of every other
    // control and of the others' edges.
    void theChoicesStandClearOfTheOtherControls() {
        Open();
        for (const int id : {IDC_PATTERN, IDC_IGNORE_CASE, IDC_WHOLE_WORD, IDC_ANY_LINE_BREAKS}) {
            auto* box = Item<QCheckBox>(*m_dialog, id);
            const QRect rect = box->geometry();
            QVERIFY(box->parentWidget()->rect().contains(rect));
            QVERIFY2(rect.width() >= box->sizeHint().width() &&
                         rect.height() >= box->sizeHint().height(),
                     qPrintable(box->text()));
            for (const QWidget* other :
                 box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                QVERIFY2(other == box || !rect.intersects(other->geometry()),
                         qPrintable(box->text() + " meets a " + other->metaObject()->className()));
            }
        }
    }

    // Each help window, opened from the menu with the keyboard, stands over the main window.
    void helpWindowsStandOverTheMainWindow_data() {
        QTest::addColumn<int>("downs");
        QTest::newRow("questions") << 1;
        QTest::newRow("About") << 2;
    }
    void helpWindowsStandOverTheMainWindow() {
        QFETCH(int, downs);
        Open();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        for (int i = 0; i < downs; ++i) {
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
        }
        QRect helpWindow;
        QTimer waiter;
        waiter.setInterval(5);
        connect(&waiter, &QTimer::timeout, [&] {
            auto* window = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
            if (window != nullptr && window != m_dialog.get() && window->isVisible()) {
                helpWindow = Outline(*window);
                window->close();
            }
        });
        waiter.start();
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        QTRY_VERIFY(!helpWindow.isNull());
        ExpectCentredOver(helpWindow, Outline(*m_dialog));
    }

    // A tip stands by the pointer, and is moved only as far as it must to stay on the screen.
    void aTipStaysByThePointer_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<double>("across");  // where the pointer is, as a share of the width
        QTest::newRow("the log, near its right edge") << int(IDC_LOG) << 0.95;
        QTest::newRow("the log, at its left edge") << int(IDC_LOG) << 0.05;
        QTest::newRow("the long tip of the replacement box") << int(IDC_REPLACE_TEXT) << 0.95;
    }
    void aTipStaysByThePointer() {
        QFETCH(int, control);
        QFETCH(double, across);
        Open();
        QWidget* widget = m_dialog->GetDlgItem(control).Widget();
        const QPoint local(static_cast<int>(widget->width() * across), widget->height() / 2);
        QTest::mouseMove(widget, local);
        QTRY_VERIFY(VisibleTipWindow() != nullptr);
        const QRect tip = VisibleTipWindow()->frameGeometry();
        const QRect screen = m_dialog->screen()->geometry();
        const QPoint pointer = widget->mapToGlobal(local);
        QVERIFY(screen.contains(tip));
        QVERIFY(tip.top() > pointer.y());
        QCOMPARE(tip.left(), qMin(pointer.x(), screen.right() + 1 - tip.width()));
    }

    // The pop-up menu draws its commands in the dialog's font, as the menu bar does.
    void theMenuDrawsInTheDialogFont() {
        Open();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        const QFont popup = QApplication::activePopupWidget()->font();
        QCOMPARE(popup.family(), m_dialog->font().family());
        QCOMPARE(popup.pointSizeF(), m_dialog->font().pointSizeF());
        QCOMPARE(m_dialog->MenuBar()->font().family(), m_dialog->font().family());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    // A long message, such as a pattern's fault told with its reason, shows whole in a box that
    // stays on the screen: a word longer than a line breaks where the line ends instead of
    // widening the box past the screen.
    void aLongMessageShowsWholeOnTheScreen_data() {
        QTest::addColumn<QString>("text");
        const QString fault = "Шаблон не читается (позиция 4096): ";
        QTest::newRow("many words") << fault + QString("missing closing parenthesis ").repeated(40);
        QTest::newRow("one long word") << fault + QString("(<td>").repeated(200);
    }
    void aLongMessageShowsWholeOnTheScreen() {
        QFETCH(QString, text);
        Open();
        QRect box;
        QRect label;
        int needed = 0;
        MessageBoxAnswerer answerer;
        answerer.whileShown = [&] {
            QWidget* shown = QApplication::activeModalWidget();
            box = shown->frameGeometry();
            const auto* words = shown->findChild<QLabel*>("qt_msgbox_label");
            label = words->geometry();
            needed = words->heightForWidth(label.width());
        };
        AfxMessageBox(text.toStdString(), MB_OK | MB_ICONEXCLAMATION);
        QCOMPARE(answerer.seen.size(), std::size_t{1});
        QCOMPARE(answerer.seen[0].text, text);
        QVERIFY2(m_dialog->screen()->availableGeometry().contains(box),
                 qPrintable(QString("box %1x%2").arg(box.width()).arg(box.height())));
        QVERIFY2(needed <= label.height(),
                 qPrintable(QString("label %1 high, text %2").arg(label.height()).arg(needed)));
    }

    // A box breaks its lines between words, never inside a path that fits on a line.
    void aBoxKeepsAPathOnOneLine_data() {
        QTest::addColumn<QString>("path");
        QString folders = "../imm/";
        for (int depth = 0; depth < 12; ++depth) {
            QTest::newRow(qPrintable(folders)) << folders + "page.html";
            folders += QString("d%1/").arg(depth);
        }
        QTest::newRow("with hyphens") << "../site-old/news-2026/spring-sale/page-1.html";
    }
    void aBoxKeepsAPathOnOneLine() {
        QFETCH(QString, path);
        const QString text =
            "Не удалось записать файл " + path + ": на диске нет свободного места.";
        QStringList lines;
        int shown = 0;
        QTimer reader;
        reader.setInterval(5);
        connect(&reader, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            ++shown;
            const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            QTextLayout layout(label->text(), label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(label->contentsRect().width());
                lines << label->text().mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            QTest::keyClick(box, Qt::Key_Return);
        });
        reader.start();
        AfxMessageBox(text.toStdString(), MB_OK | MB_ICONSTOP);
        QCOMPARE(shown, 1);
        // What the box shows is the text, whatever it does to keep the path whole.
        QString joined = lines.join(QString());
        joined.remove(QChar(0x2060));
        QCOMPARE(joined, text);
        bool whole = false;
        for (QString line : lines) {
            whole = whole || line.remove(QChar(0x2060)).contains(path);
        }
        QVERIFY2(whole, qPrintable(lines.join(" | ")));
    }
};

QTEST_MAIN(PlacementTest)
#include "PlacementTest.moc"
