#include "DialogTemplates.h"
#include "StandardCommands.h"
#include "resource.h"

const DialogTemplate& QuestionsDialogTemplate() {
    constexpr unsigned kTopicButton = kStyleTabStop | kStyleStaticEdge;
    static const DialogTemplate dialog{
        IDD_QUESTIONS,
        "Вопросы и ответы",
        269,
        269,
        nullptr,
        {
            {ControlKind::PushButton, IDOK, "OK", 212, 248, 50, 14,
             kStyleDefaultButton | kStyleTabStop | kStyleClientEdge},
            // No border, no scroll bar; the caret still scrolls a long answer. No caption names
            // the box, so it carries a name of its own for a screen reader.
            {ControlKind::Edit, IDC_ANSWER, "", 7, 49, 255, 189, kStyleReadOnly | kStyleTabStop,
             kNoControlId, "Ответ"},
            {ControlKind::Static, kNoControlId, "Выберите тему:", 7, 7, 54, 8, kStyleNone},
            {ControlKind::PushButton, IDC_TOPIC_HOWTO, "Как работать с программой?", 7, 16, 122, 12,
             kTopicButton},
            {ControlKind::PushButton, IDC_TOPIC_FILELIST, "Как создать файллист?", 7, 31, 122, 12,
             kTopicButton},
            {ControlKind::PushButton, IDC_TOPIC_SHORTCOMINGS, "Какие у программы недостатки?", 140,
             16, 122, 12, kTopicButton},
            {ControlKind::PushButton, IDC_TOPIC_STATUS, "Элементы состояния программы", 140, 31,
             122, 12, kTopicButton},
        }};
    return dialog;
}
