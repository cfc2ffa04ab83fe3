// CDialog: texts and control objects exchanged between the dialog's controls and its fields.

#include "CDialog.h"
#include "CEdit.h"
#include "CProgressCtrl.h"
#include "TextConversion.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string_view>

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange exchange{saveAndValidate, this};
    DoDataExchange(&exchange);
    return true;
}

CDialog::Control* CDialog::FindControl(int controlId) {
    for (Control& control : m_controls) {
        if (control.id == controlId && controlId != kNoControlId) {
            return &control;
        }
    }
    return nullptr;
}

CWnd CDialog::GetDlgItem(int controlId) const {
    for (const Control& control : m_controls) {
        if (control.id == controlId && controlId != kNoControlId) {
            return CWnd(control.widget);
        }
    }
    return CWnd();
}

void CDialog::ExchangeText(Control& control, CString& value, bool save) {
    auto* edit = qobject_cast<QPlainTextEdit*>(control.widget);
    auto* label = qobject_cast<QLabel*>(control.widget);
    // What the control holds, as bytes: what the last exchange put there while the user has
    // not changed it, so that bytes the locale cannot show come back as they went in. It is
    // read through a reference: the log grows to hundreds of kilobytes and is exchanged at
    // every file of a run.
    const bool edited = edit != nullptr && edit->document()->isModified();
    CString typed;
    if (!control.shownKnown || edited) {
        typed = edit != nullptr    ? FromWidgetText(edit->document()->toRawText())
                : label != nullptr ? FromWidgetText(label->text())
                                   : FromWidgetText(control.widget->windowTitle());
    }
    const CString& shown = control.shownKnown && !edited ? control.shownText : typed;
    if (save) {
        value = shown;
        return;
    }
    if (value == shown && value.size() < 256) {
        return;
    }
    if (edit != nullptr) {
        QTextDocument* document = edit->document();
        const std::string_view tail =
            std::string_view(value).substr(std::min(shown.size(), value.size()));
        const bool extends = !edited && !shown.empty() && value.size() >= shown.size() &&
                             value.compare(0, shown.size(), shown) == 0 &&
                             (tail.empty() || (static_cast<unsigned char>(tail[0]) & 0xC0) != 0x80);
        if (extends) {
            // The box holds the start of the text already: adding the end shows the same text
            // as replacing it all, without laying out again what is there.
            if (!tail.empty()) {
                QTextCursor end(document);
                end.movePosition(QTextCursor::End);
                end.insertText(ToWidgetText(CString(tail)));
                control.shownText.append(tail);
            }
        } else {
            edit->setPlainText(ToWidgetText(value));
            control.shownText = value;
        }
        document->setModified(false);
        // A replaced text shows from its first line, with the caret before it.
        edit->moveCursor(QTextCursor::Start);
        edit->verticalScrollBar()->setValue(0);
    } else {
        if (label != nullptr) {
            label->setText(ToWidgetText(value));
        } else {
            control.widget->setWindowTitle(ToWidgetText(value));
        }
        control.shownText = value;
    }
    control.shownKnown = true;
}

void CDialog::AppendControlText(int controlId, std::string_view tail) {
    Control* control = FindControl(controlId);
    auto* edit = control != nullptr ? qobject_cast<QPlainTextEdit*>(control->widget) : nullptr;
    if (edit == nullptr) {
        return;
    }
    if (!control->shownKnown || edit->document()->isModified()) {
        // What the box holds is not known as bytes: show the whole text anew.
        CString whole = FromWidgetText(edit->document()->toRawText());
        whole.append(tail);
        ExchangeText(*control, whole, false);
        return;
    }
    if (!tail.empty()) {
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        end.insertText(ToWidgetText(CString(tail)));
        control->shownText.append(tail);
        edit->document()->setModified(false);
    }
}

void DDX_Text(CDataExchange* pDX, int controlId, CString& value) {
    CDialog::Control* control = pDX->m_pDlgWnd->FindControl(controlId);
    if (control != nullptr) {
        pDX->m_pDlgWnd->ExchangeText(*control, value, pDX->m_bSaveAndValidate);
    }
}

void DDX_Check(CDataExchange* pDX, int controlId, int& value) {
    auto* box = qobject_cast<QCheckBox*>(pDX->m_pDlgWnd->GetDlgItem(controlId).Widget());
    if (box == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = box->isChecked() ? 1 : 0;
    } else {
        box->setChecked(value != 0);
    }
}

void DDX_Control(CDataExchange* pDX, int controlId, CEdit& control) {
    if (!control.IsBound()) {
        control.Attach(
            qobject_cast<QPlainTextEdit*>(pDX->m_pDlgWnd->GetDlgItem(controlId).Widget()));
    }
}

void DDX_Control(CDataExchange* pDX, int controlId, CProgressCtrl& control) {
    if (!control.IsBound()) {
        control.Attach(qobject_cast<QProgressBar*>(pDX->m_pDlgWnd->GetDlgItem(controlId).Widget()));
    }
}
