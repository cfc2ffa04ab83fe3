// CDialog: the window built from its template, every control at its place in dialog units.

#include "CDialog.h"
#include "TextConversion.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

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
    // Nobody types into it, so nothing is to be undone: a long log keeps no second copy of
    // every piece put into it, and takes each piece faster.
    edit->document()->setUndoRedoEnabled(false);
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
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, parent);
            box->setFocusPolicy(focus);
            return box;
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

// What a screen reader calls a control: the name its template gives it, and for a caption's
// control the caption's text. A label becomes its control's buddy as well, which tells a screen
// reader which caption belongs to which control; the label shows no shortcut, for its text marks
// none.
void NameForScreenReader(const ControlTemplate& control, QWidget* widget, const CDialog& dialog) {
    if (!control.accessibleName.empty()) {
        widget->setAccessibleName(ToWidgetText(control.accessibleName));
    }
    QWidget* named =
        control.labelFor != kNoControlId ? dialog.GetDlgItem(control.labelFor).Widget() : nullptr;
    if (named == nullptr) {
        return;
    }
    named->setAccessibleName(ToWidgetText(control.text));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setBuddy(named);
    }
}

}  // namespace

QSize CDialog::BaseUnits() {
    const QFontMetrics metrics(DialogFont());
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QSize((letters + 26) / 52, metrics.height());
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
    // A caption may name a control made after it, so names are given once all are made.
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        NameForScreenReader(m_template.controls[i], m_controls[i].widget, *this);
    }
    setFixedSize(client.width(), top + client.height());
    WatchMessages(this);
}
