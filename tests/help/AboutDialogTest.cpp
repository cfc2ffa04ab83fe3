/*
 * Drives the About window through simulated key presses, clicks and mouse moves, then compares
 * what its controls show and which requests reached the installed services recorder. Before each
 * test a new recorder is installed; afterwards the dialog is destroyed, so nothing recorded or
 * opened carries over. Most tests open the window directly through a shared helper, while the last
 * one goes through the main window's help menu and checks that the main window keeps its texts and
 * mode.
 */
#include "AuthorDetails.h"
#include "CAboutDlg.h"
#include "HelpTestSupport.h"
#include "HelpTexts.h"
#include "MainDialogTexts.h"
#include "QuickTips.h"
#include "StandardCommands.h"
#include "resource.h"

#include <QClipboard>
#include <QGroupBox>
#include <QMessageBox>
#include <QScrollBar>

namespace {

// A desktop on which nothing can open an address: every request is still written down.
class NothingOpens : public RecordingServices {
  public:
    bool OpenUrl(const QString& url) override {
        // The base call does the recording; without it the refused requests could not be counted.
        RecordingServices::OpenUrl(url);
        return false;
    }
};

const QString kPageRequest = QString::fromUtf8(author_details::kProgramPage);
// Mail is requested as a mailto: URL, so the scheme is put before the bare address.
const QString kMailRequest = "mailto:" + QString::fromUtf8(author_details::kEmail);

}  // namespace

class AboutDialogTest : public QObject {
    Q_OBJECT

  private:
    // Set anew by init for each test and never deleted by this class.
    RecordingServices* m_services = nullptr;
    // A member rather than a local, so that cleanup destroys the window even when a failed check
    // leaves a test early.
    std::unique_ptr<CAboutDlg> m_dialog;

    void Open() {
        // On a repeated call the new dialog is built before the assignment destroys the former
        // one.
        m_dialog = std::make_unique<CAboutDlg>();
        m_dialog->Create();
        QVERIFY(ShowAndActivate(m_dialog.get()));
    }
    QPushButton* Button(int id) const { return Item<QPushButton>(*m_dialog, id); }
    QPlainTextEdit* Description() const { return Item<QPlainTextEdit>(*m_dialog, IDC_DESCRIPTION); }

  private Q_SLOTS:
    void initTestCase() { UseQuickTips(); }
    void init() { m_services = InstallServices("/opt/vantrel/Vantrel"); }
    void cleanup() {
        m_dialog.reset();
        // theApp outlives the single test, so its main window pointer is cleared before the next
        // one.
        theApp.m_pMainWnd = nullptr;
    }

    void opensWithTheWholeDescriptionAndTheFocusOnTheExitButton() {
        Open();
        QCOMPARE(m_dialog->windowTitle(), QString("О программе..."));
        QCOMPARE(QApplication::focusWidget(), Button(IDOK));
        QCOMPARE(BoxText(*m_dialog, IDC_DESCRIPTION), QString::fromUtf8(help_text::kDescription));
        // The box has no scroll bar: all of the description is in view, from its first line.
        QCOMPARE(Description()->verticalScrollBar()->maximum(), 0);
        QCOMPARE(Description()->verticalScrollBar()->value(), 0);
        // An empty result means no badly wrapped line; otherwise the line itself becomes the
        // failure message.
        const QString line = BadlyWrappedLine(*Description());
        QVERIFY2(line.isEmpty(), qPrintable(line));
        QString cutOff;
        QVERIFY2(TextsFit(*m_dialog, &cutOff), qPrintable(cutOff));
        // The icon is drawn, not named.
        const auto labels = m_dialog->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* label) { return !label->pixmap().isNull(); }));
    }

    void theDescriptionTakesNoTypingButCanBeCopied() {
        Open();
        Description()->setFocus();
        QTest::keyClicks(Description(), "typed");
        QTest::keyClick(Description(), Qt::Key_Backspace);
        // Select all has to come before copy, which takes only the selection; the clipboard must
        // then equal the whole description.
        QTest::keyClick(Description(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Description(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(BoxText(*m_dialog, IDC_DESCRIPTION), QString::fromUtf8(help_text::kDescription));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(help_text::kDescription));
        QVERIFY(m_dialog->isVisible());
    }

    void enterAndEscapeInTheDescriptionBoxClose() {
        // Return and Enter are separate key codes in Qt, the latter on the keypad. Each key closes
        // the window, so each round opens another.
        for (const auto& [key, result] :
             {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Enter, IDOK},
              std::pair{Qt::Key_Escape, IDCANCEL}}) {
            Open();
            Description()->setFocus();
            QTest::keyClick(Description(), key);
            QVERIFY(!m_dialog->isVisible());
            // Both ways of closing hide the window; only the result code tells them apart.
            QCOMPARE(m_dialog->result(), result);
        }
        QVERIFY(m_services->openedUrls.empty());
    }

    void eachPressOfALinkButtonOpensItsAddressOnce() {
        Open();
        QTest::mouseClick(Button(IDC_WEB_LINK), Qt::LeftButton);
        QTest::mouseClick(Button(IDC_WEB_LINK), Qt::LeftButton);
        // Two clicks must leave two equal entries: one would mean a lost press, three a press that
        // asked twice.
        QCOMPARE(m_services->openedUrls, (std::vector<QString>{kPageRequest, kPageRequest}));
        QTest::mouseClick(Button(IDC_MAIL_LINK), Qt::LeftButton);
        QCOMPARE(m_services->openedUrls.back(), kMailRequest);
        // Enter on a link button presses it and leaves the window open.
        for (const auto& [id, request] :
             {std::pair{IDC_MAIL_LINK, kMailRequest}, std::pair{IDC_WEB_LINK, kPageRequest}}) {
            // Emptied first, so that the one-entry list below proves that this key press made
            // exactly one request.
            m_services->openedUrls.clear();
            Button(id)->setFocus();
            QTest::keyClick(Button(id), Qt::Key_Return);
            QCOMPARE(m_services->openedUrls, std::vector<QString>{request});
            QVERIFY(m_dialog->isVisible());
        }
        // Strict parsing gives an empty host for a malformed address, so this checks the page
        // address as well as its match with the site name.
        QCOMPARE(QUrl(kPageRequest, QUrl::StrictMode).host(),
                 QString::fromUtf8(author_details::kWebSite));
    }

    void anAddressThatNothingOpensIsNotReported() {
        // Replaces the recorder from init; m_services must follow, or the count below would be
        // read from the wrong one.
        m_services = InstallServices<NothingOpens>("/opt/vantrel/Vantrel");
        Open();
        QTest::mouseClick(Button(IDC_WEB_LINK), Qt::LeftButton);
        QTest::mouseClick(Button(IDC_MAIL_LINK), Qt::LeftButton);
        // Shows that both clicks arrived, without which the absence of a message would prove
        // nothing.
        QCOMPARE(m_services->openedUrls.size(), std::size_t{2});
        // Runs the event loop for a while, so that a message box shown late would be seen too.
        QTest::qWait(50);
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY(qobject_cast<const QMessageBox*>(window) == nullptr || !window->isVisible());
        }
        QVERIFY(m_dialog->isVisible());
    }

    void tipsShowOverTheTwoLinkButtonsOnly() {
        Open();
        // Every other control of the window, taken before a tip window joins them.
        std::vector<QWidget*> others = {Button(IDOK), Description()};
        for (QLabel* label : m_dialog->findChildren<QLabel*>()) {
            others.push_back(label);
        }
        for (QGroupBox* frame : m_dialog->findChildren<QGroupBox*>()) {
            others.push_back(frame);
        }
        for (const auto& [id, tip] : {std::pair{IDC_WEB_LINK, help_text::kTipWebLink},
                                      std::pair{IDC_MAIL_LINK, help_text::kTipMailLink}}) {
            QTest::mouseMove(Button(id), Button(id)->rect().center());
            // Polled, because a tip appears only some time after the mouse comes to rest.
            QTRY_COMPARE_WITH_TIMEOUT(m_dialog->VisibleTip(), QString::fromUtf8(tip), 3000);
        }
        for (QWidget* other : others) {
            // A point near the lower left corner: for a control 40 pixels high it is (2, 38).
            QTest::mouseMove(other, QPoint(2, other->height() - 2));
            // Absence cannot be polled for, so the full wait passes before looking. In the first
            // round the mail button's tip must also have gone.
            QTest::qWait(kNoTipWaitMs);
            QVERIFY2(m_dialog->VisibleTip().isEmpty(),
                     qPrintable(other->metaObject()->className()));
        }
    }

    void f1AsksForTheAboutTopic() {
        Open();
        Description()->setFocus();
        // Sent to the description box, so the key must work from a child control that has the
        // focus.
        QTest::keyClick(Description(), Qt::Key_F1);
        QCOMPARE(m_services->helpTopics, std::vector<unsigned>{131203});
        QVERIFY(m_dialog->isVisible());
    }

    void theMenuOpensItOverTheMainWindowAndLeavesThatAsItWas() {
        auto main = OpenMainWindow();
        main->GetDlgItem(IDC_FIND_TEXT).Widget()->setFocus();
        QTest::keyClicks(main->GetDlgItem(IDC_FIND_TEXT).Widget(), "old");
        // The no-break space would reveal any step that turns it into a plain one; box and member
        // are both compared with it below.
        QTest::keyClicks(main->GetDlgItem(IDC_REPLACE_TEXT).Widget(), "new\u00a0one");
        main->OnReplaceAll();
        main->m_strLog = "Начало работы программы.\n";
        // With false the members go out to the controls, which shows the log text; with true,
        // further down, the controls are read back.
        main->CDialog::UpdateData(false);
        QAction* about = HelpMenuCommand(*main, "О программе...");
        QVERIFY(about != nullptr);

        // Twice, each time a new window showing the same, which ends either way.
        for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
            const int seen = WhileOpen<CAboutDlg>(
                [&] { about->trigger(); },
                [&](CAboutDlg& window) {
                    QCOMPARE(window.parentWidget(), main.get());
                    QVERIFY(window.isModal());
                    QCOMPARE(BoxText(window, IDC_DESCRIPTION),
                             QString::fromUtf8(help_text::kDescription));
                    // Focus settles only once the window is activated, hence the retry; the
                    // closing key then goes to the exit button.
                    QTRY_COMPARE(QApplication::focusWidget(), window.GetDlgItem(IDOK).Widget());
                    QTest::keyClick(QApplication::focusWidget(), close);
                    QVERIFY(!window.isVisible());
                });
            // Proves that the checks above ran exactly once; had no window opened, they would have
            // been skipped silently.
            QCOMPARE(seen, 1);
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(main.get()));
        }
        QVERIFY(m_services->openedUrls.empty());
        QCOMPARE(BoxText(*main, IDC_FIND_TEXT), QString("old"));
        QCOMPARE(BoxText(*main, IDC_REPLACE_TEXT), QString("new\u00a0one"));
        QCOMPARE(BoxText(*main, IDC_LOG), QString("Начало работы программы.\n"));
        // The mode set through OnReplaceAll before the window opened must still stand, in the flag
        // and in the label.
        QCOMPARE(main->m_bReplaceAll, 1);
        QCOMPARE(Item<QLabel>(*main, IDC_MODE_LABEL)->text(),
                 QString::fromUtf8(main_dialog_text::kModeAll));
        main->CDialog::UpdateData(true);
        QCOMPARE(main->m_strFind, std::string("old"));
        QCOMPARE(main->m_strReplace, std::string("new\u00a0one"));
    }
};

// The class is declared in a source file, so the moc output included below supplies its
// meta-object code.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
