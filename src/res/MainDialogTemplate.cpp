/*
 * Describes the main window as constant data: one function gives the menu, the other the dialog,
 * which points to that menu. CReplaceDlg hands the dialog description to its base class, and the
 * numbers in the rows tie each control or menu item to that class's message table, data exchange
 * and tooltips.
 */
#include "DialogTemplates.h"
#include "resource.h"

// The menu is static because the dialog template keeps its address, so it has to outlive the call.
// Its two item numbers must have entries in CReplaceDlg's message table.
const MenuTemplate& MainMenuTemplate() {
    static const MenuTemplate menu{
        IDR_MAINMENU,
        "Справка",
        {{"Вопросы и ответы", ID_HELP_QUESTIONS}, {"О программе...", ID_HELP_ABOUT}}};
    return menu;
}

const DialogTemplate& MainDialogTemplate() {
    // Shared by the find, replacement and log boxes; the log adds the read-only style.
    constexpr unsigned kInputBox = kStyleBorder | kStyleVScroll | kStyleTabStop;
    // Row order counts for tabbing, so the replacement box comes before the find box though it
    // stands lower. The find box covers 59 to 133 (59 + 74), just above the next caption at 134;
    // the log ends at 507 (307 + 200), leaving 7 units of the 514 width.
    static const DialogTemplate dialog{
        IDD_MAIN,
        "Vantrel v1.0",
        514,
        273,
        &MainMenuTemplate(),
        {
            // Each caption names the control below it, which is not always the one after it here.
            {ControlKind::Static, kNoControlId, "Искать:", 7, 48, 28, 8, kStyleNone, IDC_FIND_TEXT},
            {ControlKind::Edit, IDC_REPLACE_TEXT, "", 7, 145, 291, 74, kInputBox},
            {ControlKind::Static, kNoControlId, "Заменить на:", 7, 134, 46, 8, kStyleNone,
             IDC_REPLACE_TEXT},
            {ControlKind::Edit, IDC_FIND_TEXT, "", 7, 59, 291, 74, kInputBox},
            {ControlKind::PushButton, IDC_START, "Начать замену", 211, 251, 91, 15,
             kStyleTabStop | kStyleClientEdge},
            {ControlKind::Static, kNoControlId, "Выполнено:", 237, 225, 39, 8, kStyleNone,
             IDC_PROGRESS},
            {ControlKind::ProgressBar, IDC_PROGRESS, "", 20, 237, 473, 10, kStyleBorder},
            {ControlKind::Edit, IDC_LOG, "", 307, 18, 200, 202, kInputBox | kStyleReadOnly},
            {ControlKind::Static, kNoControlId, "Ошибки и состояние программы:", 307, 7, 114, 8,
             kStyleNone, IDC_LOG},
            {ControlKind::GroupBox, kNoControlId, "Тип замены", 7, 7, 225, 35, kStyleNone},
            {ControlKind::PushButton, IDC_REPLACE_FIRST, "Заменять первое найденное", 13, 17, 103,
             11, kStyleTabStop | kStyleStaticEdge},
            {ControlKind::PushButton, IDC_REPLACE_ALL, "Заменять всё найденное", 123, 17, 103, 11,
             kStyleTabStop | kStyleStaticEdge},
            {ControlKind::Static, IDC_MODE_LABEL, "Текущий тип замены: первое найденное", 14, 31,
             182, 8, kStyleNone},
            // How the text to find is matched: in the start button's row, two on each side of
            // it, after every other control in tab order.
            {ControlKind::CheckBox, IDC_PATTERN, "Регулярное выражение", 7, 252, 98, 12,
             kStyleTabStop},
            {ControlKind::CheckBox, IDC_IGNORE_CASE, "Без учёта регистра", 111, 252, 86, 12,
             kStyleTabStop},
            {ControlKind::CheckBox, IDC_WHOLE_WORD, "Слово целиком", 316, 252, 70, 12,
             kStyleTabStop},
            {ControlKind::CheckBox, IDC_ANY_LINE_BREAKS, "Переводы строк любого вида", 392, 252,
             115, 12, kStyleTabStop},
        }};
    return dialog;
}
