/*
 * Supplies the wording that CReplaceDlg puts on the window at run time. The dialog copies a mode
 * text into the label whenever it sets the replacement mode, and registers the tips with its
 * tooltip control once, while it initialises.
 */
#pragma once

// The main window's fixed texts that live in the code: the mode label and the tips.
namespace main_dialog_text {

// The same words stand in the dialog template's label row, so a change belongs in both;
// initialisation writes this one over the template's, together with mode 0.
inline constexpr const char* kModeFirst = "Текущий тип замены: первое найденное";
// Shown once the user picks the every-occurrence button, which sets m_bReplaceAll to 1.
inline constexpr const char* kModeAll = "Текущий тип замены: всё найденное";

inline constexpr const char* kTipLog =
    "Здесь отображается состояние и ошибки программы, во время поиска.";
inline constexpr const char* kTipFind =
    "Здесь Вы должны написать (вставить) текст, который планируется найти в файле, для "
    "последующей замены.";
inline constexpr const char* kTipReplace =
    "Здесь Вы должны написать (вставить) текст, на который будет заменён найденный текст, "
    "определённый в окне выше.";
inline constexpr const char* kTipProgress =
    "Этот элемент окна визуально показывает Вам количество выполненного задания и количество "
    "оставшегося.";
inline constexpr const char* kTipStart =
    "После того, как Вы ввели текст поиска и текст замены, можете нажать эту кнопку.";
inline constexpr const char* kTipFirst =
    "Нажмите эту кнопку, если хотите что бы только первый найденный текст был заменён.";
inline constexpr const char* kTipAll =
    "Нажмите эту кнопку, если хотите что бы все найденные тексты были замены.";
// The doubled backslash is C++ escaping: the user sees \1.
inline constexpr const char* kTipPattern =
    "Отметьте, если текст поиска — регулярное выражение. В тексте замены $1 (или \\1) "
    "вставляет то, что нашла первая группа в скобках, а $$ — знак доллара.";
inline constexpr const char* kTipIgnoreCase =
    "Отметьте, если заглавные и строчные буквы не различать: «Наша Студия» найдётся и в "
    "«наша студия».";
inline constexpr const char* kTipWholeWord =
    "Отметьте, если найденное не должно начинаться или кончаться посреди слова: «кот» не "
    "найдётся в «который».";
// The only match choice that starts ticked; ChosenOptions turns it into LineBreaks::Any, and an
// empty box into LineBreaks::Exact.
inline constexpr const char* kTipAnyLineBreaks =
    "Отметьте, если перевод строки в тексте поиска должен находить перевод строки любого вида "
    "(LF, CR LF или CR), как бы он ни был записан в файле. В замене переводы строк будут такими "
    "же, как в найденном тексте.";

}  // namespace main_dialog_text
