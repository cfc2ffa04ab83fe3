#pragma once

#include "CDataExchange.h"
#include "CString.h"
#include "CWnd.h"
#include "DialogTemplate.h"

#include <QDialog>

#include <vector>

class QMenuBar;
class QWidget;

// A dialog built from its template: the widgets stand at fixed places measured in dialog units
// of the dialog font (DejaVu Sans at 8 points), are made in template order (which gives the tab
// order), and the window has a fixed size. A dialog given no parent belongs to the
// application's main window, if there is one, so that it is modal over it and centred on it.
//
// Every message for the dialog or one of its controls passes PreTranslateMessage first, whose
// standard keyboard handling gives: Escape and the close box the Cancel command; Enter on a push
// button presses it, Enter in an editable box types a line break, Enter elsewhere gives the OK
// command; F1 the help command; F10 the menu bar. Commands (buttons, menu items, OK, Cancel, help)
// go to OnCommand, which a dialog overrides with its message table.
class CDialog : public QDialog {
  public:
    explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the window, initialises it and runs it modally; returns how it ended (IDOK,
    // IDCANCEL, or what EndDialog was given).
    int DoModal();
    // Builds the window and initialises it without running it: for running it modelessly.
    void Create();

    int TemplateId() const { return m_template.id; }
    bool UpdateData(bool saveAndValidate = true);
    // Adds text to the end of what an edit box holds, as a load-direction exchange of the
    // longer text would show it, but without comparing what the box holds already: for a log
    // that only grows, line by line.
    void AppendControlText(int controlId, std::string_view tail);
    CWnd GetDlgItem(int controlId) const;
    void EndDialog(int result);
    QMenuBar* MenuBar() const { return m_menuBar; }

    // Dispatches a command: the dialog's own message table first, then the standard OK and
    // Cancel handling; what remains goes on to the application. Returns whether it was handled.
    virtual bool OnCommand(int commandId);

    // The size of a dialog unit in pixels, horizontally and vertically, for the dialog font.
    static QSize BaseUnits();

  protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}
    // Returns true to consume the message.
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);
    virtual void OnOK();
    virtual void OnCancel();

    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Whether the dialog may end now; a dialog busy with a long command says no, and ends
    // when the command is over.
    virtual bool CanClose() const { return true; }

  private:
    friend void DDX_Text(CDataExchange*, int, CString&);

    struct Control {
        int id;
        QWidget* widget;
        CString shownText;  // what the last exchange put into it
        bool shownKnown = false;
    };

    void Build();
    void WatchMessages(QWidget* widget);
    Control* FindControl(int controlId);
    bool StandardKeys(QObject* target, QEvent* event);
    void ExchangeText(Control& control, CString& value, bool save);

    const DialogTemplate& m_template;
    std::vector<Control> m_controls;
    QMenuBar* m_menuBar = nullptr;  // owned by the dialog, as all its widgets
    QWidget* m_client = nullptr;
    bool m_built = false;
};
