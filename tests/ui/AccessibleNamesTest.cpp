/*
 * Builds the program's dialogs and checks what an assistive tool would be told about their
 * controls. Each test gets a dialog, asks the toolkit for a control's accessible interface and
 * compares what that reports with the expected texts. One test goes through a table of controls,
 * another walks the widgets that take the focus by Tab, and the last presses the mode buttons and
 * reads the label again. The dialogs are locals of the tests, so an interface may be used only
 * while its dialog is still in scope.
 */
#include "AuthorDetails.h"
#include "CAboutDlg.h"
#include "CQuestionsDlg.h"
#include "CReplaceApp.h"
#include "CReplaceDlg.h"
#include "DialogTestSupport.h"
#include "MainDialogTexts.h"
#include "StandardCommands.h"
#include "resource.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// What a screen reader learns of the three windows through the toolkit's accessibility
// interfaces: the name and description of each control and the caption that labels it.

namespace {

// Names a dialog in the test tables, so that a data row can pick one without building it.
enum class Window { Main, About, Questions };

// The caller owns the dialog. The controls and their accessible interfaces go with it, so the
// pointer must be held for as long as they are read.
std::unique_ptr<CDialog> Made(Window window) {
    std::unique_ptr<CDialog> dialog;
    switch (window) {
        case Window::Main:
            dialog = std::make_unique<CReplaceDlg>();
            break;
        case Window::About:
            dialog = std::make_unique<CAboutDlg>();
            break;
        case Window::Questions:
            dialog = std::make_unique<CQuestionsDlg>();
            break;
    }
    dialog->Create();
    return dialog;
}

// The toolkit keeps the interface and deletes it with the widget, so callers must not delete it. A
// null widget gives a null interface.
QAccessibleInterface* Accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// The text of the label that the control names as its label, or an empty text.
QString LabelledBy(QAccessibleInterface* control) {
    // Each entry pairs an interface with its relation; asking for Label leaves out the other kinds
    // of relation.
    const auto labels = control->relations(QAccessible::Label);
    // Two labels count as none: a row that expects a caption then fails instead of passing on
    // whichever came first.
    if (labels.size() != 1) {
        return QString();
    }
    // A labelling object that is not a QLabel gives an empty text too, since what is compared is a
    // caption's text.
    auto* label = qobject_cast<QLabel*>(labels.first().first->object());
    return label != nullptr ? label->text() : QString();
}

}  // namespace

// Lets the tables carry Window as a column type. The macro specialises a template at global scope,
// so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Window)

class AccessibleNamesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // QTest calls init and cleanup around each data row, not just around each test function, so
    // every row starts from the same setup.
    void init() { InstallServices("/usr/bin/Vantrel"); }
    // By now the test's dialog has been destroyed, and the application must not keep pointing to
    // it as its main window.
    void cleanup() { theApp.m_pMainWnd = nullptr; }

    void eachControlHasItsNameAndItsTipAsDescription_data() {
        QTest::addColumn<Window>("window");
        QTest::addColumn<int>("id");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // True where a separate caption names the control: the label's text must then equal the
        // name. False where no QLabel may label it.
        QTest::addColumn<bool>("labelledByCaption");
        using namespace main_dialog_text;
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        // The find caption comes just before the replacement box in template order: naming a box
        // after the caption before it would swap these two.
        QTest::newRow("find box") << Window::Main << IDC_FIND_TEXT << QAccessible::EditableText
                                  << u("Искать:") << u(kTipFind) << true;
        QTest::newRow("replacement box")
            << Window::Main << IDC_REPLACE_TEXT << QAccessible::EditableText << u("Заменить на:")
            << u(kTipReplace) << true;
        QTest::newRow("log") << Window::Main << IDC_LOG << QAccessible::EditableText
                             << u("Ошибки и состояние программы:") << u(kTipLog) << true;
        QTest::newRow("progress bar") << Window::Main << IDC_PROGRESS << QAccessible::ProgressBar
                                      << u("Выполнено:") << u(kTipProgress) << true;
        QTest::newRow("start button") << Window::Main << IDC_START << QAccessible::Button
                                      << u("Начать замену") << u(kTipStart) << false;
        QTest::newRow("first-found button")
            << Window::Main << IDC_REPLACE_FIRST << QAccessible::Button
            << u("Заменять первое найденное") << u(kTipFirst) << false;
        QTest::newRow("all-found button") << Window::Main << IDC_REPLACE_ALL << QAccessible::Button
                                          << u("Заменять всё найденное") << u(kTipAll) << false;
        // A check box is named by its own caption.
        QTest::newRow("pattern box") << Window::Main << IDC_PATTERN << QAccessible::CheckBox
                                     << u("Регулярное выражение") << u(kTipPattern) << false;
        QTest::newRow("case box") << Window::Main << IDC_IGNORE_CASE << QAccessible::CheckBox
                                  << u("Без учёта регистра") << u(kTipIgnoreCase) << false;
        QTest::newRow("word box") << Window::Main << IDC_WHOLE_WORD << QAccessible::CheckBox
                                  << u("Слово целиком") << u(kTipWholeWord) << false;
        QTest::newRow("line-break box")
            << Window::Main << IDC_ANY_LINE_BREAKS << QAccessible::CheckBox
            << u("Переводы строк любого вида") << u(kTipAnyLineBreaks) << false;
        QTest::newRow("description box, named by its frame")
            << Window::About << IDC_DESCRIPTION << QAccessible::EditableText
            << u("Описание программы") << QString() << false;
        // The name is the bare address, so it is the description that tells what pressing the
        // button does.
        QTest::newRow("web button")
            << Window::About << IDC_WEB_LINK << QAccessible::Button << u(author_details::kWebSite)
            << u("Отправиться на страницу программы.") << false;
        QTest::newRow("mail button")
            << Window::About << IDC_MAIL_LINK << QAccessible::Button << u(author_details::kEmail)
            << u("Написать письмо автору.") << false;
        QTest::newRow("answer box, named without a caption")
            << Window::Questions << IDC_ANSWER << QAccessible::EditableText << u("Ответ")
            << QString() << false;
    }
    void eachControlHasItsNameAndItsTipAsDescription() {
        QFETCH(Window, window);
        QFETCH(int, id);
        const std::unique_ptr<CDialog> dialog = Made(window);
        QAccessibleInterface* control = Accessible(dialog->GetDlgItem(id).Widget());
        QVERIFY(control != nullptr);
        // QTEST compares with the column of that title in the current row, so role and description
        // need no fetching of their own.
        QTEST(control->role(), "role");
        QTEST(control->text(QAccessible::Name), "name");
        QTEST(control->text(QAccessible::Description), "description");
        QFETCH(bool, labelledByCaption);
        QFETCH(QString, name);
        // The find box, for example, must be called "Искать:" and also point to a label reading
        // "Искать:", while the start button must give an empty label text.
        QCOMPARE(LabelledBy(control), labelledByCaption ? name : QString());
    }

    void everyControlThatTakesTheFocusHasAName_data() {
        QTest::addColumn<Window>("window");
        QTest::newRow("main") << Window::Main;
        QTest::newRow("about") << Window::About;
        QTest::newRow("questions") << Window::Questions;
    }
    void everyControlThatTakesTheFocusHasAName() {
        QFETCH(Window, window);
        const std::unique_ptr<CDialog> dialog = Made(window);
        // Counted so that a dialog without focusable widgets fails below instead of passing with
        // nothing checked.
        int focusable = 0;
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            // TabFocus is one bit of the policy: widgets with StrongFocus or WheelFocus have it as
            // well, while those that take the focus by click alone are left out.
            if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
                ++focusable;
                QVERIFY2(!Accessible(widget)->text(QAccessible::Name).isEmpty(),
                         widget->metaObject()->className());
            }
        }
        QVERIFY(focusable > 0);
    }

    // The label reads the mode the last pressed button chose.
    void theModeLabelReadsTheCurrentMode() {
        std::unique_ptr<CReplaceDlg> dialog;
        QVERIFY(OpenAsMainWindow(dialog));
        // One interface is read throughout, so its name has to follow the label's text as it
        // changes.
        QAccessibleInterface* label = Accessible(dialog->GetDlgItem(IDC_MODE_LABEL).Widget());
        QCOMPARE(label->text(QAccessible::Name), QString::fromUtf8(main_dialog_text::kModeFirst));
        // The dialog opens in first-found mode, so the other button goes first: pressing the
        // first-found one would change nothing to see.
        QTest::mouseClick(Item<QPushButton>(*dialog, IDC_REPLACE_ALL), Qt::LeftButton);
        QCOMPARE(label->text(QAccessible::Name), QString::fromUtf8(main_dialog_text::kModeAll));
        QTest::mouseClick(Item<QPushButton>(*dialog, IDC_REPLACE_FIRST), Qt::LeftButton);
        QCOMPARE(label->text(QAccessible::Name), QString::fromUtf8(main_dialog_text::kModeFirst));
    }
};

// Supplies main with a QApplication. The moc output is included after it because the Q_OBJECT
// class is declared in a source file.
QTEST_MAIN(AccessibleNamesTest)
#include "AccessibleNamesTest.moc"
