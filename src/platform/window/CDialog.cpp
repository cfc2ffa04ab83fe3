#include "CDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "CEdit.h"
#include "CProgressCtrl.h"
#include "CWinApp.h"
#include "StandardCommands.h"
#include "TextConversion.h"
#include "WindowActivation.h"

namespace {

QFont DialogFont() {
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    return font;
}

// Pixels for dialog units, rounded as the units are meant: a quarter of the average character
// width across, an eighth of the character height down.
int ToPixelsX(int units, const QSize& base) {
    return (units * base.width() + 2) / 4;
}
int ToPixelsY(int units, const QSize& base) {
    return (units * base.height() + 4) / 8;
}

// Read-only boxes look like the dialog behind them, as the user expects of a box that cannot
// be typed into.
void MakeReadOnly(QPlainTextEdit* edit) {
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent, CDialog* dialog) {
    const QString text = ToWidgetText(control.text);
    const Qt::FocusPolicy focus =
        (control.styles & kStyleTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    switch (control.kind) {
        case ControlKind::Static: {
            auto* label = new QLabel(text, parent);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(
                ((control.styles & kStyleCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                Qt::AlignTop);
            if ((control.styles & kStyleIcon) != 0) {
                // An icon control names its picture among the program's resources.
                label->setPixmap(QIcon(text).pixmap(32, 32));
            }
            return label;
        }
        case ControlKind::Edit: {
            auto* edit = new QPlainTextEdit(parent);
            edit->setTabChangesFocus(true);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            edit->setVerticalScrollBarPolicy((control.styles & kStyleVScroll) != 0
                                                 ? Qt::ScrollBarAlwaysOn
                                                 : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setFocusPolicy(focus);
            if ((control.styles & kStyleReadOnly) != 0) {
                MakeReadOnly(edit);
            }
            if ((control.styles & kStyleBorder) == 0) {
                edit->setFrameShape(QFrame::NoFrame);
            }
            edit->setPlainText(text);
            return edit;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            // Enter is the dialog's to handle (see StandardKeys); a default button only shows
            // that it is the one Enter presses.
            button->setAutoDefault(false);
            button->setDefault((control.styles & kStyleDefaultButton) != 0);
            button->setFocusPolicy(focus);
            const int id = control.id;
            QObject::connect(button, &QPushButton::clicked, dialog,
                             [dialog, id] { dialog->OnCommand(id); });
            return button;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, parent);
            group->setFocusPolicy(Qt::NoFocus);
            // The title stands on the frame's top line, half a line below the control's top,
            // so that what the template places inside the frame is inside it.
            group->setStyleSheet(
                "QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                " margin-top: 0.55em; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 6px; padding: 0 2px; }");
            return group;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setFocusPolicy(Qt::NoFocus);
            return bar;
        }
    }
    return nullptr;
}

// A sunken edge drawn around a control, thicker for a client edge than for a static edge.
QRect WithEdge(const ControlTemplate& control, const QRect& rect, QWidget* parent) {
    const int width = (control.styles & kStyleClientEdge) != 0   ? 2
                      : (control.styles & kStyleStaticEdge) != 0 ? 1
                                                                 : 0;
    if (width == 0) {
        return rect;
    }
    auto* edge = new QFrame(parent);
    edge->setFrameShape(QFrame::Panel);
    edge->setFrameShadow(QFrame::Sunken);
    edge->setLineWidth(width);
    edge->setGeometry(rect);
    return rect.adjusted(width, width, -width, -width);
}

// Whether a widget belongs to the menu: the menu bar or one of its pop-ups.
bool IsMenu(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(widget) != nullptr ||
            qobject_cast<const QMenu*>(widget) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

QSize CDialog::BaseUnits() {
    const QFontMetrics metrics(DialogFont());
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QSize((letters + 26) / 52, metrics.height());
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(
          parent != nullptr               ? parent
          : CWinApp::Current() != nullptr ? static_cast<QWidget*>(CWinApp::Current()->m_pMainWnd)
                                          : nullptr,
          Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_template(dialogTemplate) {}

CDialog::~CDialog() {
    CWinApp* app = CWinApp::Current();
    if (app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
}

void CDialog::Build() {
    m_built = true;
    setFont(DialogFont());
    setWindowTitle(ToWidgetText(m_template.caption));
    const QSize base = BaseUnits();
    int top = 0;
    if (m_template.menu != nullptr) {
        m_menuBar = new QMenuBar(this);
        m_menuBar->setNativeMenuBar(false);
        QMenu* menu = m_menuBar->addMenu(ToWidgetText(m_template.menu->title));
        // A pop-up is a window of its own and takes no font from the dialog by itself.
        menu->setFont(DialogFont());
        for (const MenuItemTemplate& item : m_template.menu->items) {
            QAction* action = menu->addAction(ToWidgetText(item.text));
            const int id = item.commandId;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        top = m_menuBar->sizeHint().height();
    }
    const QSize client(ToPixelsX(m_template.width, base), ToPixelsY(m_template.height, base));
    m_client = new QWidget(this);
    m_client->setGeometry(0, top, client.width(), client.height());
    if (m_menuBar != nullptr) {
        m_menuBar->setGeometry(0, 0, client.width(), top);
    }
    for (const ControlTemplate& control : m_template.controls) {
        const QRect rect(ToPixelsX(control.x, base), ToPixelsY(control.y, base),
                         ToPixelsX(control.width, base), ToPixelsY(control.height, base));
        const QRect inner = WithEdge(control, rect, m_client);
        QWidget* widget = MakeControl(control, m_client, this);
        widget->setGeometry(inner);
        m_controls.push_back({control.id, widget, control.text, true});
    }
    setFixedSize(client.width(), top + client.height());
    WatchMessages(this);
}

// Every message of the dialog and its controls, down to the inner parts of a box, passes the
// dialog first. The menu is left out: keys that go to the menu bar or an open pop-up are the
// menu's own, and must never reach the dialog's OK and Cancel.
void CDialog::WatchMessages(QWidget* widget) {
    widget->installEventFilter(this);
    widget->setMouseTracking(true);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!IsMenu(child)) {
            child->installEventFilter(this);
            child->setMouseTracking(true);
        }
    }
}

void CDialog::Create() {
    if (m_built) {
        return;
    }
    Build();
    if (OnInitDialog()) {
        for (const Control& control : m_controls) {
            if (control.widget->focusPolicy() == Qt::StrongFocus && control.widget->isEnabled()) {
                control.widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

int CDialog::DoModal() {
    Create();
    const int result = exec();
    // The window it was modal over takes input again and becomes the active window, also where
    // no window manager hands the activation back.
    ActivateWindow(parentWidget());
    return result;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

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

void CDialog::EndDialog(int result) {
    if (!CanClose()) {
        return;
    }
    done(result);
}

bool CDialog::OnCommand(int commandId) {
    switch (commandId) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        default:
            return CWinApp::Current() != nullptr && CWinApp::Current()->OnCommand(commandId);
    }
}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// A dialog stands centred over the window it belongs to, the main window centred in the work
// area; either is moved inside the work area where it would cross an edge. The frame is
// centred where the desktop reports one, the client area where none is known yet.
void CDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        const QScreen* screen =
            owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            const QRect over = owner != nullptr ? owner->frameGeometry() : area;
            const QSize frame = frameGeometry().size();
            const int x = over.x() + (over.width() - frame.width()) / 2;
            const int y = over.y() + (over.height() - frame.height()) / 2;
            move(std::max(area.left(), std::min(x, area.right() + 1 - frame.width())),
                 std::max(area.top(), std::min(y, area.bottom() + 1 - frame.height())));
        }
    }
    QDialog::showEvent(event);
}

void CDialog::reject() {
    OnCommand(IDCANCEL);
}
void CDialog::accept() {
    OnCommand(IDOK);
}

void CDialog::closeEvent(QCloseEvent* event) {
    // The close box is the Cancel command.
    event->ignore();
    OnCommand(IDCANCEL);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(watched, event)) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool CDialog::PreTranslateMessage(QObject* target, QEvent* event) {
    return StandardKeys(target, event);
}

bool CDialog::StandardKeys(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The dialog's own keys act once, where a key first arrives: at the control with the focus,
    // or at the dialog when no control has it.
    auto* widget = qobject_cast<QWidget*>(target);
    QWidget* focus = QApplication::focusWidget();
    if (widget == nullptr || (widget != focus && !(focus == nullptr && widget == this))) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key->key()) {
        case Qt::Key_Escape:
            OnCommand(IDCANCEL);
            return true;
        case Qt::Key_F1:
            if (modifiers != Qt::NoModifier) {
                return false;
            }
            OnCommand(ID_HELP);
            return true;
        case Qt::Key_F10:
            // Opens the first menu; the menu bar keeps the widget that had the focus, and
            // gives it back when the user leaves the menu.
            if (m_menuBar != nullptr && !m_menuBar->actions().isEmpty()) {
                m_menuBar->setActiveAction(m_menuBar->actions().first());
                return true;
            }
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                button->click();
                return true;
            }
            QWidget* box = widget;
            while (box != nullptr && qobject_cast<QPlainTextEdit*>(box) == nullptr) {
                box = box->parentWidget();
            }
            if (auto* edit = qobject_cast<QPlainTextEdit*>(box);
                edit != nullptr && !edit->isReadOnly()) {
                return false;  // the box types a line break
            }
            // Elsewhere Enter presses the default button, or gives the OK command when the
            // dialog has none.
            int command = IDOK;
            for (const ControlTemplate& control : m_template.controls) {
                if ((control.styles & kStyleDefaultButton) != 0) {
                    command = control.id;
                    break;
                }
            }
            OnCommand(command);
            return true;
        }
        default:
            return false;
    }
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

void DDX_Text(CDataExchange* pDX, int controlId, CString& value) {
    CDialog::Control* control = pDX->m_pDlgWnd->FindControl(controlId);
    if (control != nullptr) {
        pDX->m_pDlgWnd->ExchangeText(*control, value, pDX->m_bSaveAndValidate);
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
