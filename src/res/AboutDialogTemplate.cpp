/*
 * Describes the About window as data: a closing button, captions, two link buttons and a read-only
 * description box that starts empty. The entries' order is the tab order, so Tab goes from the
 * closing button to the web button, the mail button and then the description. Places are in dialog
 * units and depend on each other: the description ends at 41 + 163 = 204, inside its group box,
 * which ends at 30 + 179 = 209.
 */
#include "AuthorDetails.h"
#include "DialogTemplates.h"
#include "StandardCommands.h"
#include "resource.h"

const DialogTemplate& AboutDialogTemplate() {
    using namespace author_details;
    constexpr unsigned kLinkButton = kStyleTabStop | kStyleStaticEdge;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good. The author's line starts from a CString because two plain character pointers cannot be
    // joined with +.
    static const DialogTemplate dialog{
        IDD_ABOUTBOX,
        "О программе...",
        247,
        301,
        nullptr,
        {
            {ControlKind::PushButton, IDOK, "Выйти", 98, 280, 50, 14,
             kStyleDefaultButton | kStyleTabStop | kStyleStaticEdge},
            {ControlKind::Static, kNoControlId, "Программа \"Vantrel v1.0\"", 81, 13, 84, 8,
             kStyleNone},
            {ControlKind::GroupBox, kNoControlId, "Описание программы", 7, 30, 233, 179, kStyleNone,
             IDC_DESCRIPTION},
            {ControlKind::GroupBox, kNoControlId, "Связь и об авторе", 7, 214, 233, 49, kStyleNone},
            {ControlKind::Static, kNoControlId, CString("Автор: ") + kAuthorName, 14, 224, 76, 8,
             kStyleNone},
            {ControlKind::Static, kNoControlId, kCredit, 56, 267, 134, 8, kStyleNone},
            {ControlKind::Static, kNoControlId, "Web-site:", 54, 236, 31, 8, kStyleNone},
            {ControlKind::PushButton, IDC_WEB_LINK, kWebSite, 86, 234, 106, 12, kLinkButton},
            {ControlKind::Static, kNoControlId, "E-mail:", 54, 250, 31, 8, kStyleNone},
            {ControlKind::PushButton, IDC_MAIL_LINK, kEmail, 86, 248, 106, 12, kLinkButton},
            // No border, no scroll bar: the description fits the box whole.
            {ControlKind::Edit, IDC_DESCRIPTION, "", 14, 41, 219, 163,
             kStyleReadOnly | kStyleTabStop},
            {ControlKind::Static, kNoControlId, ":/icons/vantrel-32.png", 7, 7, 20, 20, kStyleIcon},
        }};
    return dialog;
}
