/*
 * Drives the main dialog with simulated keys and clicks and checks its fields, boxes, log, focus,
 * message boxes and the files on disk. Most tests open a WatchedDialog, which records what a run
 * does to the window and can run code in the middle of it or give it other file calls. A run works
 * inside the click or key press that starts it, so its results can be checked as soon as that call
 * returns. A message box holds the same call up, so whatever answers the box has to be in place
 * beforehand. Tests whose run reaches files first enter a temporary directory, because List.txt
 * and the pages are found from the current one.
 */
#include "CReplaceApp.h"
#include "CReplaceDlg.h"
#include "DialogTestSupport.h"
#include "FileIo.h"
#include "FlushRing.h"
#include "MainDialogTexts.h"
#include "MakeMatcher.h"
#include "PlantedSavedCopy.h"
#include "QuickTips.h"
#include "StandardCommands.h"
#include "TempDir.h"
#include "TextConversion.h"
#include "resource.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QToolTip>

#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The controls whose input a run takes, which no click or key may change while it works.
constexpr int kRunInputs[] = {IDC_START,         IDC_FIND_TEXT,   IDC_REPLACE_TEXT,
                              IDC_REPLACE_FIRST, IDC_REPLACE_ALL, IDC_PATTERN,
                              IDC_IGNORE_CASE,   IDC_WHOLE_WORD,  IDC_ANY_LINE_BREAKS};

// The main dialog with its run's window operations watched: each progress position, and
// whether the run's inputs were disabled whenever the run moved the bar.
class WatchedDialog : public CReplaceDlg {
  public:
    // Kept in the order the run set them, so a test can compare the whole course of the bar.
    std::vector<int> positions;
    // Starts true and can only be cleared, so one input found enabled at one move of the bar is
    // enough to fail. It also stays true when the bar never moves, so it means something only
    // together with the positions.
    bool inputsDisabledDuringRun = true;
    int storesDuringStart = 0;  // store-direction exchanges made by the start command
    // Works like the flag above, but looks at the moment when the start command takes the boxes'
    // contents.
    bool inputsDisabledAtStore = true;
    std::function<void()> duringRun;  // called when the run first moves the bar
    // Not owned. Whatever it points to must live until the run is over; null leaves the run with
    // the dialog's own file calls.
    FileIo* files = nullptr;          // the run's file calls, when not the system's

    // Brackets the start command with a flag, so that DoDataExchange can tell the exchanges made
    // inside it from those of other commands and of the tests themselves.
    bool OnCommand(int commandId) override {
        m_starting = commandId == IDC_START;
        const bool handled = CReplaceDlg::OnCommand(commandId);
        m_starting = false;
        return handled;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        // The flag in pDX is true when data goes from the controls to the fields. Refreshes of the
        // window during a run go the other way and are not counted.
        if (m_starting && pDX->m_bSaveAndValidate) {
            ++storesDuringStart;
            // Looked at before the base class copies anything, so it shows the state in which the
            // texts are about to be taken.
            inputsDisabledAtStore = inputsDisabledAtStore && AllInputsDisabled();
        }
        CReplaceDlg::DoDataExchange(pDX);
    }
    // One input still enabled makes this false, so it holds only when the whole list is disabled.
    bool AllInputsDisabled() const {
        for (const int id : kRunInputs) {
            if (GetDlgItem(id).IsWindowEnabled()) {
                return false;
            }
        }
        return true;
    }

    void SetProgressPos(int position) override {
        positions.push_back(position);
        inputsDisabledDuringRun = inputsDisabledDuringRun && AllInputsDisabled();
        CReplaceDlg::SetProgressPos(position);
        if (duringRun) {
            // The member is emptied before the call, so the hook runs once even if it makes the
            // bar move again itself.
            std::exchange(duringRun, nullptr)();
        }
    }

  protected:
    FileIo& RunFiles() override { return files != nullptr ? *files : CReplaceDlg::RunFiles(); }

  private:
    bool m_starting = false;
};

// A disk slow to make a commit last: each set of flushes takes ten slices of 30 ms, waited for
// as the run's ring waits, the run called back between slices; `onSlice` is told each slice.
class SlowFlushIo : public FileIo {
  public:
    // Called on the waiting thread, inside the run, so it may look at the dialog's widgets
    // directly.
    std::function<void(int slice)> onSlice;

    // The real flushes start at once and are wrapped, so the files are flushed as usual and just
    // the wait for them grows longer.
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing& ring) override {
        return std::make_unique<Slow>(*this, ring, FileIo::StartFsyncAll(std::move(fds), ring));
    }

  private:
    // Holds references to the file calls and the ring, so both must outlive it; the real flushes
    // it owns.
    class Slow : public PendingFlushes {
      public:
        Slow(SlowFlushIo& io, FlushRing& ring, std::unique_ptr<PendingFlushes> real)
            : m_io(io), m_ring(ring), m_real(std::move(real)) {}
        // Takes at least 10 × 30 = 300 ms before the real wait, which alone fills in the errors,
        // so the run still learns the true outcome of its flushes.
        void Wait(std::vector<int>& errors) override {
            for (int slice = 0; slice < 10; ++slice) {
                QThread::msleep(30);
                // The run is called back before onSlice, so what onSlice asks for in one slice can
                // be done in the next slice's callback at the earliest.
                m_ring.WhileWaiting();
                if (m_io.onSlice) {
                    m_io.onSlice(slice);
                }
            }
            m_real->Wait(errors);
        }

      private:
        SlowFlushIo& m_io;
        FlushRing& m_ring;
        std::unique_ptr<PendingFlushes> m_real;
    };
};

// Counts the paints a widget gets.
class PaintCount : public QObject {
  public:
    // Counts this widget's own paint events, not those of its children. Qt drops a filter object
    // by itself when it is destroyed, so it may go before the widget.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // The comparison adds 1 for a paint and 0 for any other event.
        paints += event->type() == QEvent::Paint;
        // False passes the event on; true would swallow it and the widget would never be painted.
        return false;
    }
};

}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

  private:
    RecordingServices* m_services = nullptr;
    std::unique_ptr<WatchedDialog> m_dialog;

    // Some tests call this a second time to go on with a fresh window in the same member.
    void Open() { QVERIFY(OpenAsMainWindow(m_dialog)); }
    // Leaves the focus in the box, which lets tests send further keys to the focused widget.
    void Type(int id, const QString& text) {
        QWidget* box = m_dialog->GetDlgItem(id).Widget();
        box->setFocus();
        QTest::keyClicks(box, text);
    }
    // Types the text key by key, as a keyboard of any layout does: each character comes with
    // its own key, and a line break is Return.
    void TypeKeys(int id, const QString& text) {
        QWidget* box = m_dialog->GetDlgItem(id).Widget();
        box->setFocus();
        for (const QChar c : text) {
            // The key is sent without a line break of its own, so it is the box that has to make
            // one out of Return.
            if (c == '\n') {
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                // Qt's key codes for letters are those of the capitals, while the text sent keeps
                // the case: "к" goes out with the code of "К", U+041A, and the text "к".
                QTest::sendKeyEvent(QTest::Click, box, static_cast<Qt::Key>(c.toUpper().unicode()),
                                    QString(c), Qt::NoModifier);
            }
        }
    }

  private Q_SLOTS:
    void initTestCase() { UseQuickTips(); }
    // The folder has a full stop in its name, and the message box tests expect the caption
    // "Vantrel", so the name has to come from the last part of the path.
    void init() { m_services = InstallServices("/opt/some.folder/Vantrel"); }
    // Also runs after a failed check, which leaves its test function at once, so a dialog left
    // open does not reach the next test.
    void cleanup() {
        m_dialog.reset();
        theApp.m_pMainWnd = nullptr;
    }

    void applicationNameAndHelpFileFollowTheProgramFile_data() {
        QTest::addColumn<QString>("programFile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("helpFile");
        // Backslashes part folders here even when the test runs where the separator is a slash,
        // and an extension in capitals is dropped like any other.
        QTest::newRow("windows") << "C:\\Tools\\Vantrel.EXE"
                                 << "Vantrel"
                                 << "C:\\Tools\\Vantrel.HLP";
        // A full stop in a folder's name does not start the extension of a program file that
        // has none.
        QTest::newRow("dotted_folder") << "/opt/site.tools/Vantrel"
                                       << "Vantrel"
                                       << "/opt/site.tools/Vantrel.HLP";
        // Whatever follows the last full stop of the file name is the extension: ".v2" goes from
        // the name and gives way to ".HLP".
        QTest::newRow("renamed") << "/home/me/bin/replace.v2"
                                 << "replace"
                                 << "/home/me/bin/replace.HLP";
        // Without a folder the help file's name has none either.
        QTest::newRow("bare") << "Vantrel"
                              << "Vantrel"
                              << "Vantrel.HLP";
    }
    void applicationNameAndHelpFileFollowTheProgramFile() {
        QFETCH(QString, programFile);
        QFETCH(QString, name);
        QFETCH(QString, helpFile);
        QCOMPARE(QString::fromStdString(AppNameFromProgramFile(programFile.toStdString())), name);
        QCOMPARE(QString::fromStdString(HelpFileForProgramFile(programFile.toStdString())),
                 helpFile);
    }

    void startsEmptyInFirstFoundModeWithTheFocusInTheReplacementBox() {
        Open();
        QCOMPARE(BoxText(*m_dialog, IDC_FIND_TEXT), QString());
        QCOMPARE(BoxText(*m_dialog, IDC_REPLACE_TEXT), QString());
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString());
        QCOMPARE(Item<QLabel>(*m_dialog, IDC_MODE_LABEL)->text(),
                 QString::fromUtf8(main_dialog_text::kModeFirst));
        QCOMPARE(m_dialog->m_bReplaceAll, 0);
        QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDC_REPLACE_TEXT).Widget());
        const QProgressBar* bar = Item<QProgressBar>(*m_dialog, IDC_PROGRESS);
        // A QProgressBar that has not been given a value yet reads below its minimum, so equality
        // would be too strict.
        QVERIFY(bar->value() <= bar->minimum());
        QCOMPARE(m_dialog->windowTitle(), QString("Vantrel v1.0"));
        // Centred in the work area, or kept inside it where it is larger.
        const QRect area = m_dialog->screen()->availableGeometry();
        const QRect frame = m_dialog->frameGeometry();
        if (frame.width() <= area.width()) {
            // The two centres may differ by a pixel, since an odd difference in width cannot be
            // halved evenly.
            QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1);
        } else {
            QCOMPARE(frame.left(), area.left());
        }
    }

    void modeButtonsSwitchTheModeAndKeepTheTexts() {
        Open();
        Type(IDC_FIND_TEXT, "first line");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The no-break space is typed on purpose: Qt's plain-text export of a document turns it
        // into an ordinary space, and the text taken from the box must still have it.
        QTest::keyClicks(QApplication::focusWidget(), "second\u00a0line");
        Type(IDC_REPLACE_TEXT, "new");
        // Stores the typed texts in the fields first. The refresh below copies fields to boxes and
        // would otherwise write the older values over what was typed.
        m_dialog->CDialog::UpdateData(true);
        m_dialog->m_strLog.clear();
        // Two hundred lines are more than the box can show, so its scroll position can tell the
        // top from the end.
        for (int i = 0; i < 200; ++i) {
            m_dialog->m_strLog += "Файл page" + std::to_string(i) + ".html обработан.\n";
        }
        m_dialog->CDialog::UpdateData(false);
        m_dialog->ScrollLogToEnd();
        auto* all = Item<QPushButton>(*m_dialog, IDC_REPLACE_ALL);
        auto* first = Item<QPushButton>(*m_dialog, IDC_REPLACE_FIRST);
        QTest::mouseClick(all, Qt::LeftButton);
        // The second click shows that the button sets the mode and does not toggle it: the field
        // must still be 1.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(m_dialog->m_bReplaceAll, 1);
        QCOMPARE(Item<QLabel>(*m_dialog, IDC_MODE_LABEL)->text(),
                 QString::fromUtf8(main_dialog_text::kModeAll));
        QCOMPARE(m_dialog->m_strFind, std::string("first line\nsecond\u00a0line"));
        QCOMPARE(BoxText(*m_dialog, IDC_FIND_TEXT), QString("first line\nsecond\u00a0line"));
        // The log was scrolled to its end above, so zero here means that the mode button brought
        // it back to the top.
        QCOMPARE(Item<QPlainTextEdit>(*m_dialog, IDC_LOG)->verticalScrollBar()->value(), 0);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(m_dialog->m_bReplaceAll, 0);
        QCOMPARE(Item<QLabel>(*m_dialog, IDC_MODE_LABEL)->text(),
                 QString::fromUtf8(main_dialog_text::kModeFirst));
        QCOMPARE(m_dialog->m_strReplace, std::string("new"));
    }

    void tabGoesAroundTheControlsInTemplateOrder() {
        Open();
        // The match choices come after every control the window had before them.
        const std::vector<int> order = {
            IDC_REPLACE_TEXT,  IDC_FIND_TEXT,       IDC_START,       IDC_LOG,
            IDC_REPLACE_FIRST, IDC_REPLACE_ALL,     IDC_PATTERN,     IDC_IGNORE_CASE,
            IDC_WHOLE_WORD,    IDC_ANY_LINE_BREAKS, IDC_REPLACE_TEXT};
        // The last entry repeats the first, which closes the circle. The loop presses Tab once
        // more after checking it, so it leaves the focus in the find box.
        for (std::size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(order[i]).Widget());
            // Three of these stops are text boxes, where Tab has to move the focus on and not type
            // a tab.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Back from the find box to the replacement box, and on round to the last choice, then
        // back past the choices to the last button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDC_REPLACE_TEXT).Widget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDC_ANY_LINE_BREAKS).Widget());
        // Four steps back from the last choice: whole word, ignoring case, pattern, and then the
        // all-found button.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        }
        QCOMPARE(QApplication::focusWidget(), m_dialog->GetDlgItem(IDC_REPLACE_ALL).Widget());
    }

    // Each start has the match choices at their defaults, line breaks of any kind the one on,
    // whatever the window before it had; Space turns the focused one off and on.
    void theMatchChoicesStartAtTheirDefaultsAndSpaceTogglesThem() {
        const std::vector<std::pair<int, bool>> defaults = {{IDC_ANY_LINE_BREAKS, true},
                                                            {IDC_WHOLE_WORD, false},
                                                            {IDC_IGNORE_CASE, false},
                                                            {IDC_PATTERN, false}};
        // The first pass toggles each choice once and leaves it so for the next window to meet.
        // The second finds the defaults again and presses Space twice, ending where it began.
        for (const bool again : {false, true}) {
            Open();
            // Back from the replacement box, the focus meets the choices last to first.
            for (const auto& [id, on] : defaults) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
                auto* box = Item<QCheckBox>(*m_dialog, id);
                QCOMPARE(QApplication::focusWidget(), box);
                QVERIFY(box->isVisible());
                QCOMPARE(box->isChecked(), on);
                QTest::keyClick(box, Qt::Key_Space);
                QCOMPARE(box->isChecked(), !on);
                if (again) {
                    QTest::keyClick(box, Qt::Key_Space);
                    QCOMPARE(box->isChecked(), on);
                }
            }
            // The first window is left with every choice the other way round.
        }
    }

    // A run takes the choices the boxes show when it starts.
    void aRunTakesTheChoicesTheBoxesShow_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("find");  // a line break is a Return typed into the box
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("all");
        // Boxes clicked once each, so a click turns a default round: an empty list keeps line
        // breaks of any kind on, and naming that box turns them off.
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QString>("after");
        const QString crlf = "<p>one</p>\r\n<p>two</p>\r\n";
        // The typed breaks are bare LF, yet they must match CR LF, and the break inside the
        // replacement must come out as the page's CR LF.
        QTest::newRow("line breaks of any kind, the default, over a CR LF page")
            << crlf << "<p>one</p>\n<p>two</p>"
            << "<p>1</p>\n<p>2</p>" << false << QList<int>{} << "<p>1</p>\r\n<p>2</p>\r\n";
        // The same texts and page as above, but a bare LF no longer matches CR LF, so the page
        // must stay as it is.
        QTest::newRow("exact line breaks once that box is off")
            << crlf << "<p>one</p>\n<p>two</p>"
            << "<p>1</p>\n<p>2</p>" << false << QList<int>{IDC_ANY_LINE_BREAKS} << crlf;
        const QString studio = "<h1>НАША СТУДИЯ</h1><p>Наша Студия</p>";
        QTest::newRow("ignoring case") << studio << "наша студия"
                                       << "Студия «Вантрел»" << true << QList<int>{IDC_IGNORE_CASE}
                                       << "<h1>Студия «Вантрел»</h1><p>Студия «Вантрел»</p>";
        QTest::newRow("case kept without that box")
            << studio << "наша студия"
            << "Студия «Вантрел»" << true << QList<int>{} << studio;
        // "который" begins with "кот" and must be left alone, while the "кот" before the full stop
        // is a whole word and is replaced.
        QTest::newRow("whole words")
            << "кот который кот."
            << "кот"
            << "пёс" << true << QList<int>{IDC_WHOLE_WORD} << "пёс который пёс.";
        // $1 is what the group caught, so "© 2021" becomes "© 2021–2026" and "© 2022" becomes "©
        // 2022–2026".
        QTest::newRow("a pattern with a capture")
            << "© 2021, © 2022"
            << "© (\\d{4})"
            << "© $1–2026" << true << QList<int>{IDC_PATTERN} << "© 2021–2026, © 2022–2026";
        // The lazy group ends at the nearest closing tag, and ignoring case lets the pattern match
        // "<B>x</B>". In first-found mode the second pair stays.
        QTest::newRow("a pattern ignoring case, first only")
            << "<B>x</B><b>y</b>"
            << "<b>(.*?)</b>"
            << "<strong>$1</strong>" << false << QList<int>{IDC_PATTERN, IDC_IGNORE_CASE}
            << "<strong>x</strong><b>y</b>";
    }
    void aRunTakesTheChoicesTheBoxesShow() {
        QFETCH(QString, page);
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(bool, all);
        QFETCH(QList<int>, clicked);
        QFETCH(QString, after);
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("a.html", page.toStdString());
        WriteBytes("List.txt", ">a.html\r\n>\r\n");
        Open();
        // The rows hold line breaks and Cyrillic letters, so they are typed key by key.
        TypeKeys(IDC_FIND_TEXT, find);
        TypeKeys(IDC_REPLACE_TEXT, replace);
        if (all) {
            QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_REPLACE_ALL), Qt::LeftButton);
        }
        for (const int id : clicked) {
            QTest::mouseClick(Item<QCheckBox>(*m_dialog, id), Qt::LeftButton);
        }
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(ReadBytes("a.html")), after);
        // A row that leaves the page as it was must also log that the text was not found, so a run
        // that failed for some other reason does not pass for it.
        const std::string line =
            after == page ? "* В файле a.html заданной строки нет!" : "Файл a.html обработан.";
        QVERIFY2(m_dialog->m_strLog.find(line) != std::string::npos, m_dialog->m_strLog.c_str());
    }

    void enterAndSpacePressTheFocusedButton() {
        TempDir dir;
        // The directory is empty, so each run below stops at the missing list and touches no page.
        CurrentDirectory here(dir.Path());
        Open();
        Type(IDC_FIND_TEXT, "a");
        Type(IDC_REPLACE_TEXT, "b");
        auto* all = Item<QPushButton>(*m_dialog, IDC_REPLACE_ALL);
        all->setFocus();
        QTest::keyClick(all, Qt::Key_Return);
        QCOMPARE(m_dialog->m_bReplaceAll, 1);
        auto* first = Item<QPushButton>(*m_dialog, IDC_REPLACE_FIRST);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Space);
        QCOMPARE(m_dialog->m_bReplaceAll, 0);
        auto* start = Item<QPushButton>(*m_dialog, IDC_START);
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
        QVERIFY(m_dialog->m_strLog.find("Файллист не найден") != std::string::npos);
        // Cleared so that the line looked for next can only come from the run that Space starts.
        m_dialog->m_strLog.clear();
        QTest::keyClick(start, Qt::Key_Space);
        QVERIFY(m_dialog->m_strLog.find("Конец работы программы.") != std::string::npos);
        QVERIFY(m_dialog->isVisible());
    }

    void enterInAnInputBoxTypesALineBreak() {
        Open();
        Type(IDC_REPLACE_TEXT, "a");
        // Return has to end up in the box as text. Had it worked as a dialog key, the window would
        // be gone or the stored text would lack the break.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), "b");
        m_dialog->CDialog::UpdateData(true);
        QCOMPARE(m_dialog->m_strReplace, std::string("a\nb"));
        QVERIFY(m_dialog->isVisible());
    }

    void escapeAndTheCloseBoxEndTheDialog() {
        Open();
        QWidget* log = m_dialog->GetDlgItem(IDC_LOG).Widget();
        // The key goes to a child that holds the focus, so the dialog has to catch Escape on its
        // way there.
        log->setFocus();
        QTest::keyClick(log, Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), IDCANCEL);

        // Escape ended the first window, so the close box needs a new one. Both ways must give the
        // same result code.
        Open();
        m_dialog->close();
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), IDCANCEL);
    }

    void f1AsksForTheMainDialogsTopic() {
        Open();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        // Compares the whole list, so a second request for the same key press would fail as well.
        QCOMPARE(m_services->helpTopics, std::vector<unsigned>{131174});
        // Without a viewer the user is told so, with the program's name as caption.
        m_services->helpAvailable = false;
        // Made before the key press, because the message box holds that call up until its OK
        // button is pressed; by the time the call returns, the box has been noted.
        MessageBoxAnswerer answerer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(answerer.seen.size(), std::size_t{1});
        QCOMPARE(answerer.seen[0].text, QString("Failed to launch help."));
        QCOMPARE(answerer.seen[0].caption, QString("Vantrel"));
    }

    void tipsShowOverTheControlsWithTipsOnly() {
        Open();
        using namespace main_dialog_text;
        const std::vector<std::pair<int, const char*>> tips = {
            {IDC_LOG, kTipLog},
            {IDC_FIND_TEXT, kTipFind},
            {IDC_REPLACE_TEXT, kTipReplace},
            {IDC_PROGRESS, kTipProgress},
            {IDC_START, kTipStart},
            {IDC_REPLACE_FIRST, kTipFirst},
            {IDC_REPLACE_ALL, kTipAll},
            {IDC_PATTERN, kTipPattern},
            {IDC_IGNORE_CASE, kTipIgnoreCase},
            {IDC_WHOLE_WORD, kTipWholeWord},
            {IDC_ANY_LINE_BREAKS, kTipAnyLineBreaks}};
        for (const auto& [id, tip] : tips) {
            QWidget* control = m_dialog->GetDlgItem(id).Widget();
            QTest::mouseMove(control, control->rect().center());
            // A tip comes up some time after the pointer stops, so the text is polled for up to 3
            // seconds instead of being read once.
            QTRY_COMPARE_WITH_TIMEOUT(m_dialog->VisibleTip(), QString::fromUtf8(tip), 3000);
        }
        for (QWidget* other : {static_cast<QWidget*>(m_dialog->GetDlgItem(IDC_MODE_LABEL).Widget()),
                               static_cast<QWidget*>(m_dialog->findChild<QGroupBox*>())}) {
            // The lower left corner is used because the middle of a group box may be covered by
            // the controls in front of it.
            QTest::mouseMove(other, QPoint(2, other->height() - 2));
            // An absent tip can only be shown by waiting. The wait also gives the tip of the
            // control visited before time to go away.
            QTest::qWait(kNoTipWaitMs);
            QCOMPARE(m_dialog->VisibleTip(), QString());
        }
    }

    void noTipWhileAnotherDialogIsActive() {
        Open();
        // The other dialog stands clear of the Start button, so that the pointer reaches it.
        QDialog other;
        other.setGeometry(0, 0, 120, 60);
        other.show();
        other.activateWindow();
        // Activation is up to the window system and comes later, so the pointer must not move
        // before it has happened.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QWidget* start = m_dialog->GetDlgItem(IDC_START).Widget();
        // Makes sure that the pointer will really be over the button; otherwise a missing tip
        // would prove nothing.
        QCOMPARE(QApplication::widgetAt(start->mapToGlobal(start->rect().center())), start);
        QTest::mouseMove(start, start->rect().center());
        QTest::qWait(kNoTipWaitMs);
        QCOMPARE(m_dialog->VisibleTip(), QString());
    }

    void aRunFromTheWindow() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("index.html", "<title>Old</title>");
        WriteBytes("music.shtml", "nothing");
        // Three pages for three outcomes: one is changed, one does not exist and one lacks the
        // text. The lone ">" at the end is not a page, as the positions below show.
        WriteBytes("List.txt", ">index.html\r\n>text.htm\r\n>music.shtml\r\n>\r\n");
        Open();
        Type(IDC_FIND_TEXT, "<title>Old</title>");
        Type(IDC_REPLACE_TEXT, "<title>New</title>");
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        const std::string log =
            "Начало работы программы.\n\nФайл index.html обработан.\n* Файл text.htm не "
            "найден!\n* В файле music.shtml заданной строки нет!\n\nКонец работы программы.";
        QCOMPARE(m_dialog->m_strLog, log);
        // The field and the box are compared apart, since a correct log might still not have
        // reached the screen.
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString::fromStdString(log));
        // The positions are the whole percents of the pages already dealt with: 0 of 3 gives 0, 1
        // of 3 gives 33 and 2 of 3 gives 66. The bar is not moved after the last page, so it stays
        // at 66.
        QCOMPARE(m_dialog->positions, (std::vector<int>{0, 33, 66}));
        QCOMPARE(Item<QProgressBar>(*m_dialog, IDC_PROGRESS)->value(), 66);
        QVERIFY(m_dialog->inputsDisabledDuringRun);
        // The texts are taken once, with every input already disabled.
        QCOMPARE(m_dialog->storesDuringStart, 1);
        QVERIFY(m_dialog->inputsDisabledAtStore);
        // The run disabled these inputs, and each of them has to be given back at its end.
        for (const int id : kRunInputs) {
            QVERIFY(m_dialog->GetDlgItem(id).IsWindowEnabled());
        }
        // A run that reaches its end beeps once, even though two of its pages were not changed.
        QCOMPARE(m_services->beeps, 1);
        QCOMPARE(ReadBytes("index.html"), std::string("<title>New</title>"));
    }

    // A List.txt others may write is refused in the log, where a list not found would be told,
    // with who may write it and how to make it safe; no page is touched.
    void aListOthersMayWriteIsRefusedInTheLog() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("index.html", "<title>Old</title>");
        WriteBytes("List.txt", ">index.html\r\n>\r\n");
        ::chmod("List.txt", 0646);
        Open();
        Type(IDC_FIND_TEXT, "<title>Old</title>");
        Type(IDC_REPLACE_TEXT, "<title>New</title>");
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        // Mode 0646 lets everyone write but not the group, so the message names all users alone,
        // while the command it offers takes the right from both.
        const std::string log =
            "Начало работы программы.\n\n* Файллист List.txt не принят: изменить его могут и "
            "другие: все пользователи; закройте его для записи другим: chmod g-w,o-w "
            "List.txt\n\nКонец работы программы.";
        QCOMPARE(m_dialog->m_strLog, log);
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString::fromStdString(log));
        QCOMPARE(ReadBytes("index.html"), std::string("<title>Old</title>"));
        // The window stays usable after the refusal, so the user can change the file's mode and
        // start again.
        QVERIFY(m_dialog->GetDlgItem(IDC_START).IsWindowEnabled());
    }

    // What the run dealt with on its own shows in the log: a page whose last rewrite was cut off
    // is put back from the copy of its old content first, and the log says so before its line.
    void aPagePutBackFromItsSavedCopyIsToldInTheLog() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        // The page holds a rewrite cut off in the middle, while the planted copy holds the whole
        // of the old content.
        WriteBytes("index.html", "<title>Old</title> and a cut-off rewr");
        PlantSavedCopy("index.html", "<title>Old</title>");
        WriteBytes("List.txt", ">index.html\r\n>\r\n");
        Open();
        Type(IDC_FIND_TEXT, "<title>Old</title>");
        Type(IDC_REPLACE_TEXT, "<title>New</title>");
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        const QString box = BoxText(*m_dialog, IDC_LOG);
        const qsizetype told = box.indexOf(QString::fromUtf8(
            "Файл index.html возвращён к прежнему содержимому из сохранённой копии"));
        // A text that is missing gives -1, and 0 is ruled out too because other text must come
        // before this line in the log.
        QVERIFY2(told > 0, qPrintable(box));
        QVERIFY(box.indexOf(QString::fromUtf8("Файл index.html обработан.")) > told);
        // The replacement works on the restored content, so nothing of the cut-off tail may be
        // left in the page.
        QCOMPARE(ReadBytes("index.html"), std::string("<title>New</title>"));
    }

    void aFileErrorShowsTheStopBoxAndNoEndLine() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        // The page lies on a small file system with no room for its new copy.
        std::filesystem::create_directory("small");
        // Mounting needs rights that the user running the tests may not have; the test is then
        // skipped, not failed.
        if (std::system("mount -t tmpfs -o size=64k tmpfs small 2>/dev/null") != 0) {
            QSKIP("cannot mount a small file system here");
        }
        // The page takes just over 40 KiB and the filler 20 KiB, so of the 64 KiB too little is
        // left for a second copy of the page.
        WriteBytes("small/page.html", "old" + std::string(40 * 1024, '.'));
        WriteBytes("small/filler", std::string(20 * 1024, 'f'));
        WriteBytes("List.txt", ">small/page.html\r\n>\r\n");
        Open();
        Type(IDC_FIND_TEXT, "old");
        Type(IDC_REPLACE_TEXT, "new");
        MessageBoxAnswerer answerer;
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        // Read before the unmount, since the page goes away with its file system. The unmount in
        // turn comes before the checks, because a failed check returns at once and would leave it
        // mounted.
        const std::string after = ReadBytes("small/page.html");
        std::system("umount small");
        QCOMPARE(answerer.seen.size(), std::size_t{1});
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[0].caption, QString("Vantrel"));
        QVERIFY(answerer.seen[0].text.contains("small/page.html"));
        // The log stops after its opening line: there is neither a line for the page nor a closing
        // one.
        QCOMPARE(m_dialog->m_strLog, std::string("Начало работы программы.\n\n"));
        QCOMPARE(m_services->beeps, 0);
        // A run that ends in an error has to enable its inputs again just like one that ends well.
        for (const int id : kRunInputs) {
            QVERIFY(m_dialog->GetDlgItem(id).IsWindowEnabled());
        }
        // The failed rewrite must not have put the new text at the start of the page.
        QCOMPARE(after.substr(0, 3), std::string("old"));
    }

    void emptyTextsAreToldInTheApplicationsBox() {
        Open();
        MessageBoxAnswerer answerer;
        // Both boxes are empty here, yet only the find text is asked for. With that filled in, the
        // next start asks for the replacement, so one start shows one box.
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        Type(IDC_FIND_TEXT, "x");
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t{2});
        QCOMPARE(answerer.seen[0].text, QString("Введите текст, который планируем найти!"));
        QCOMPARE(answerer.seen[1].text, QString("Введите текст, необходимый для операции замены!"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].caption, QString("Vantrel"));
        // The run is turned down before it begins, so not even the opening line is in the log.
        QCOMPARE(m_dialog->m_strLog, std::string());
        QVERIFY(m_dialog->GetDlgItem(IDC_START).IsWindowEnabled());
    }

    // A pattern that cannot be read is told in the box an empty text gets, the whole message on
    // the screen however long the pattern, and no page is touched.
    void aPatternThatCannotBeReadIsToldInTheBox_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("an unclosed group") << "<p>(one</p>";
        // The piece has 14 characters, so the pattern is 200 × 14 + 1 = 2801 long and its unclosed
        // bracket is the very last one.
        QTest::newRow("a long pattern, its fault at the end")
            << QString("<td>(\\d+)</td>").repeated(200) + "[";
    }
    void aPatternThatCannotBeReadIsToldInTheBox() {
        QFETCH(QString, pattern);
        TempDir dir;
        CurrentDirectory here(dir.Path());
        // The page is the first row's pattern letter for letter, so a run that fell back to
        // searching for plain text would change it and be noticed.
        WriteBytes("a.html", "<p>(one</p>");
        WriteBytes("List.txt", ">a.html\r\n>\r\n");
        Open();
        TypeKeys(IDC_FIND_TEXT, pattern);
        TypeKeys(IDC_REPLACE_TEXT, "x");
        QTest::mouseClick(Item<QCheckBox>(*m_dialog, IDC_PATTERN), Qt::LeftButton);
        // The expected message is taken from MakeMatcher itself. The options have to be those the
        // window will use: the pattern box clicked on and line breaks of any kind left at their
        // default.
        MatchOptions options;
        options.kind = MatchOptions::Kind::Pattern;
        options.lineBreaks = MatchOptions::LineBreaks::Any;
        const auto made = MakeMatcher(pattern.toStdString(), "x", options);
        // Has to hold before the message is read, as std::get throws when the variant holds
        // something else.
        QVERIFY(std::holds_alternative<MatcherError>(made));
        QRect box;
        MessageBoxAnswerer answerer;
        // The frame can be measured only while the box is open, so this is done in the hook that
        // runs before OK is pressed.
        answerer.whileShown = [&] { box = QApplication::activeModalWidget()->frameGeometry(); };
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t{1});
        QCOMPARE(answerer.seen[0].text,
                 QString::fromStdString(std::get<MatcherError>(made).message));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].caption, QString("Vantrel"));
        // The box has to fit the work area whole, which the long pattern puts to the test.
        QVERIFY(m_dialog->screen()->availableGeometry().contains(box));
        QCOMPARE(m_dialog->m_strLog, std::string());
        QCOMPARE(ReadBytes("a.html"), std::string("<p>(one</p>"));
        QVERIFY(m_dialog->GetDlgItem(IDC_START).IsWindowEnabled());
    }

    void aCloseDuringARunWaitsForItsEnd() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("a", "x");
        WriteBytes("b", "x");
        WriteBytes("List.txt", ">a\r\n>b\r\n>");
        Open();
        Type(IDC_FIND_TEXT, "x");
        Type(IDC_REPLACE_TEXT, "y");
        bool visibleAfterClose = false;
        // The hook runs at the first move of the bar, while the run still has pages to do. It
        // keeps what it saw in a variable, because a failed check inside the lambda would leave
        // only the lambda.
        m_dialog->duringRun = [&] {
            m_dialog->close();
            visibleAfterClose = m_dialog->isVisible();
        };
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        QVERIFY(visibleAfterClose);
        QCOMPARE(ReadBytes("b"), std::string("y"));  // the run went on to its end
        // The close asked for in the middle of the run takes effect once the run is over, with the
        // result of an ordinary close.
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), IDCANCEL);
    }

    // While the disk takes its time over a commit, the window paints at its tick: a repaint
    // asked for meanwhile is done, and the lines that came before the commit show, long before
    // the commit is over.
    void theWindowPaintsWhileACommitWaitsForTheDisk() {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("index.html", "<title>Old</title>");
        // The first page is missing on purpose: it gives the log a line before the commit of the
        // second one begins.
        WriteBytes("List.txt", ">gone.htm\r\n>index.html\r\n>");
        Open();
        SlowFlushIo io;
        // Set before the click that starts the run; io has to live until that click returns.
        m_dialog->files = &io;
        Type(IDC_FIND_TEXT, "<title>Old</title>");
        Type(IDC_REPLACE_TEXT, "<title>New</title>");
        PaintCount count(m_dialog.get());
        // -1 means not measured yet, so a second commit does not overwrite the figures, and a run
        // that never waited fails the check below.
        int paintsInWait = -1;
        QString boxInWait;
        // Slice 2 sets the count to zero and asks for a repaint. The run is then called back in
        // slices 3 to 9, about 210 ms, and slice 9 reads what was painted and shown by then.
        io.onSlice = [&](int slice) {
            if (slice == 2) {
                count.paints = 0;
                // Merely schedules a paint, so one is counted only if the run lets events through
                // while it waits.
                m_dialog->update();
            } else if (slice == 9 && paintsInWait < 0) {
                paintsInWait = count.paints;
                boxInWait = BoxText(*m_dialog, IDC_LOG);
            }
        };
        QTest::mouseClick(Item<QPushButton>(*m_dialog, IDC_START), Qt::LeftButton);
        QVERIFY(paintsInWait > 0);
        QVERIFY2(boxInWait.contains("* Файл gone.htm не найден!"), qPrintable(boxInWait));
        // The page's own line may not show while its commit is still waiting for the disk.
        QVERIFY(!boxInWait.contains("index.html"));
        QCOMPARE(ReadBytes("index.html"), std::string("<title>New</title>"));
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString::fromStdString(m_dialog->m_strLog));
    }

    void theLogBoxShowsExactlyTheLogAfterManyRefreshes() {
        Open();
        std::string expected;
        m_dialog->m_strLog.clear();
        // The box is refreshed after every added line, so each time it holds the beginning of the
        // new log. However it is brought up to date, no line may be lost, doubled or altered.
        for (int i = 0; i < 300; ++i) {
            m_dialog->m_strLog += "Файл страница-" + std::to_string(i) + ".html обработан.\n";
            m_dialog->CDialog::UpdateData(false);
        }
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString::fromStdString(m_dialog->m_strLog));
        // This text does not continue the one shown, so the box must drop all of its old content.
        m_dialog->m_strLog = "a shorter, other log";
        m_dialog->CDialog::UpdateData(false);
        QCOMPARE(BoxText(*m_dialog, IDC_LOG), QString("a shorter, other log"));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output follows because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainDialogTest)
#include "MainDialogTest.moc"
