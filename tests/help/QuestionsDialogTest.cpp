/*
 * Drives the questions dialog with real mouse and key events and checks what becomes of its answer
 * box, focus, result and help requests. Qt Test runs init before and cleanup after each test slot,
 * so a test starts with newly installed services and no dialog. Most tests then call Open, while
 * the last one reaches the dialog through the main window. Expected answers come from the help
 * texts, paired with their buttons in kTopics, and are compared with the box and, in two tests,
 * with the dialog's own string.
 */
#include "CQuestionsDlg.h"
#include "HelpTestSupport.h"
#include "HelpTexts.h"
#include "MainDialogTexts.h"
#include "StandardCommands.h"
#include "resource.h"

#include <QScrollBar>
#include <QTextBlock>

namespace {

struct Topic {
    int button;
    // UTF-8 bytes: the box is compared after fromUtf8, the dialog's std::string byte for byte.
    const char* answer;
};
const Topic kTopics[] = {
    {IDC_TOPIC_HOWTO, help_text::kAnswerHowTo},
    {IDC_TOPIC_FILELIST, help_text::kAnswerFileList},
    {IDC_TOPIC_SHORTCOMINGS, help_text::kAnswerShortcomings},
    {IDC_TOPIC_STATUS, help_text::kAnswerStatus},
};

}  // namespace

class QuestionsDialogTest : public QObject {
    Q_OBJECT

  private:
    // Set anew by init for each test and never deleted here; read to see which help topics were
    // asked for.
    RecordingServices* m_services = nullptr;
    std::unique_ptr<CQuestionsDlg> m_dialog;

    // May be called again within a test: the new dialog is constructed first, then the assignment
    // destroys the earlier one.
    void Open() {
        m_dialog = std::make_unique<CQuestionsDlg>();
        m_dialog->Create();
        QVERIFY(ShowAndActivate(m_dialog.get()));
    }
    QPushButton* Button(int id) const { return Item<QPushButton>(*m_dialog, id); }
    QPlainTextEdit* Answer() const { return Item<QPlainTextEdit>(*m_dialog, IDC_ANSWER); }

  private Q_SLOTS:
    void init() { m_services = InstallServices("/opt/vantrel/Vantrel"); }
    void cleanup() {
        m_dialog.reset();
        // theApp outlives the test, so a window pointer left in it would carry over into the next
        // one.
        theApp.m_pMainWnd = nullptr;
    }

    void opensWithAnEmptyAnswerAndTheFocusOnOk() {
        Open();
        QCOMPARE(m_dialog->windowTitle(), QString("Вопросы и ответы"));
        QCOMPARE(QApplication::focusWidget(), Button(IDOK));
        QCOMPARE(BoxText(*m_dialog, IDC_ANSWER), QString());
        QCOMPARE(m_dialog->m_strAnswer, std::string());
        // The dialog's control member must be bound to the very widget that a lookup by id finds.
        QCOMPARE(m_dialog->m_editAnswer.Widget(), Answer());
        QString cutOff;
        QVERIFY2(TextsFit(*m_dialog, &cutOff), qPrintable(cutOff));
    }

    void eachTopicTakesTheWholeBoxUnderItsButtonsCaption() {
        Open();
        // After every other topic, so that a left-over or appended text would show.
        for (const Topic& before : kTopics) {
            // Four topics give 16 ordered pairs, four of which click the same button twice.
            for (const Topic& topic : kTopics) {
                QTest::mouseClick(Button(before.button), Qt::LeftButton);
                QTest::mouseClick(Button(topic.button), Qt::LeftButton);
                QCOMPARE(BoxText(*m_dialog, IDC_ANSWER), QString::fromUtf8(topic.answer));
                QCOMPARE(m_dialog->m_strAnswer, std::string(topic.answer));
            }
        }
        // The title is the button's caption (the status title with a full stop), then an empty
        // line, then paragraphs that begin with one blank.
        for (const Topic& topic : kTopics) {
            // An answer needs at least three lines here: "Title\n\n Text" splits into "Title", ""
            // and " Text".
            const QStringList lines = QString::fromUtf8(topic.answer).split('\n');
            QString title = Button(topic.button)->text();
            if (topic.button == IDC_TOPIC_STATUS) {
                title += '.';
            }
            QCOMPARE(lines[0], title);
            QCOMPARE(lines[1], QString());
            QVERIFY(lines[2].startsWith(' ') && !lines[2].startsWith("  "));
        }
    }

    void theSameTopicAgainShowsItFromItsFirstLine() {
        Open();
        for (const Topic& topic : kTopics) {
            QTest::mouseClick(Button(topic.button), Qt::LeftButton);
            // Read on to the end with the caret, then ask for the same topic again.
            Answer()->setFocus();
            QTest::keyClick(Answer(), Qt::Key_End, Qt::ControlModifier);
            // Proves that the caret has left the start; otherwise the check for position 0 below
            // would pass even if the second click did nothing.
            QVERIFY(Answer()->textCursor().position() > 0);
            QTest::mouseClick(Button(topic.button), Qt::LeftButton);
            QCOMPARE(BoxText(*m_dialog, IDC_ANSWER), QString::fromUtf8(topic.answer));
            QCOMPARE(Answer()->textCursor().position(), 0);
            QCOMPARE(Answer()->verticalScrollBar()->value(), 0);
        }
    }

    void theAnswersWrapInsideTheBoxAndShowWhole() {
        Open();
        for (const Topic& topic : kTopics) {
            QTest::mouseClick(Button(topic.button), Qt::LeftButton);
            // The box has no scroll bar: each answer is in view whole.
            QCOMPARE(Answer()->verticalScrollBar()->maximum(), 0);
            QCOMPARE(Answer()->horizontalScrollBar()->maximum(), 0);
            const QString line = BadlyWrappedLine(*Answer());
            QVERIFY2(line.isEmpty(), qPrintable(line));
        }
    }

    void theAnswerBoxTakesNoTyping() {
        Open();
        QTest::mouseClick(Button(IDC_TOPIC_STATUS), Qt::LeftButton);
        Answer()->setFocus();
        // One comparison covers both kinds of edit, since they cannot cancel out: typing would add
        // five characters and Delete would take away one at most.
        QTest::keyClicks(Answer(), "typed");
        QTest::keyClick(Answer(), Qt::Key_Delete);
        QCOMPARE(BoxText(*m_dialog, IDC_ANSWER), QString::fromUtf8(help_text::kAnswerStatus));
    }

    void enterOnATopicShowsItAndEnterOrEscapeInTheAnswerBoxClose() {
        for (const auto& [key, result] :
             {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Enter, IDOK},
              std::pair{Qt::Key_Escape, IDCANCEL}}) {
            // The key at the end of each round closes the dialog, so the next key needs a new one.
            Open();
            Button(IDC_TOPIC_FILELIST)->setFocus();
            // Return must press the focused topic button and not the dialog's OK, hence the check
            // that the dialog is still visible.
            QTest::keyClick(Button(IDC_TOPIC_FILELIST), Qt::Key_Return);
            QCOMPARE(BoxText(*m_dialog, IDC_ANSWER), QString::fromUtf8(help_text::kAnswerFileList));
            QVERIFY(m_dialog->isVisible());
            Answer()->setFocus();
            // The key goes to the answer box, which must let it through to the dialog instead of
            // keeping it.
            QTest::keyClick(Answer(), key);
            QVERIFY(!m_dialog->isVisible());
            QCOMPARE(m_dialog->result(), result);
        }
    }

    void f1AsksForTheQuestionsTopic() {
        Open();
        Answer()->setFocus();
        QTest::keyClick(Answer(), Qt::Key_F1);
        // Comparing the whole list also fails on a second request, not just on a wrong topic.
        QCOMPARE(m_services->helpTopics, std::vector<unsigned>{131204});
        QVERIFY(m_dialog->isVisible());
    }

    void reopenedFromTheMenuItStartsEmptyAndLeavesTheMainWindowAsItWas() {
        auto main = OpenMainWindow();
        main->GetDlgItem(IDC_FIND_TEXT).Widget()->setFocus();
        QTest::keyClicks(main->GetDlgItem(IDC_FIND_TEXT).Widget(), "old");
        QTest::keyClicks(main->GetDlgItem(IDC_REPLACE_TEXT).Widget(), "new");
        // Takes the typed texts into the members first; otherwise UpdateData(false) below would
        // write the old member values back over "old" and "new".
        main->CDialog::UpdateData(true);
        main->m_strLog = "* Файллист не найден!\n";
        main->CDialog::UpdateData(false);
        QAction* questions = HelpMenuCommand(*main, "Вопросы и ответы");
        QVERIFY(questions != nullptr);

        int seen = WhileOpen<CQuestionsDlg>(
            [&] { questions->trigger(); },
            [&](CQuestionsDlg& window) {
                QCOMPARE(window.parentWidget(), main.get());
                QVERIFY(window.isModal());
                // Leaves an answer in the box before closing, so that the empty box of the second
                // opening means something.
                QTest::mouseClick(Item<QPushButton>(window, IDC_TOPIC_HOWTO), Qt::LeftButton);
                QTest::mouseClick(Item<QPushButton>(window, IDOK), Qt::LeftButton);
            });
        QCOMPARE(seen, 1);
        // The second opening sends the command straight to the main window, past the menu action.
        seen = WhileOpen<CQuestionsDlg>([&] { main->OnCommand(ID_HELP_QUESTIONS); },
                                        [&](CQuestionsDlg& window) {
                                            QCOMPARE(BoxText(window, IDC_ANSWER), QString());
                                            // Focus arrives through the event loop, so the check
                                            // is repeated until it holds or times out.
                                            QTRY_COMPARE(QApplication::focusWidget(),
                                                         window.GetDlgItem(IDOK).Widget());
                                        });
        QCOMPARE(seen, 1);
        // Activation comes back with some delay too, once the dialog has closed.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(main.get()));
        QCOMPARE(BoxText(*main, IDC_FIND_TEXT), QString("old"));
        QCOMPARE(BoxText(*main, IDC_REPLACE_TEXT), QString("new"));
        QCOMPARE(BoxText(*main, IDC_LOG), QString("* Файллист не найден!\n"));
        // Nothing above touches the replace mode, so the flag and its label must still show the
        // first one.
        QCOMPARE(main->m_bReplaceAll, 0);
        QCOMPARE(Item<QLabel>(*main, IDC_MODE_LABEL)->text(),
                 QString::fromUtf8(main_dialog_text::kModeFirst));
    }
};

// Supplies main with a QApplication and runs the private slots in the order they are declared. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(QuestionsDialogTest)
#include "QuestionsDialogTest.moc"
