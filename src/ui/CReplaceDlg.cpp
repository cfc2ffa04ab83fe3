#include "CReplaceDlg.h"

#include "AfxMessageBox.h"
#include "BusyControls.h"
#include "CAboutDlg.h"
#include "CQuestionsDlg.h"
#include "DialogTemplates.h"
#include "FileIo.h"
#include "MainDialogTexts.h"
#include "MessageBeep.h"
#include "MessageMap.h"
#include "PendingEvents.h"
#include "ReplacementRun.h"
#include "resource.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>

namespace {

// How often the window repaints during a run, in milliseconds: often enough for the log and
// the bar to be seen moving, rarely enough not to slow the run.
constexpr qint64 kPaintInterval = 100;

// The message table: each command and the handler it goes to.
constexpr MessageEntry<CReplaceDlg> kMessageMap[] = {
    {IDC_START, &CReplaceDlg::OnStartReplace},
    {ID_HELP_ABOUT, &CReplaceDlg::OnHelpAbout},
    {ID_HELP_QUESTIONS, &CReplaceDlg::OnHelpQuestions},
    {IDC_REPLACE_ALL, &CReplaceDlg::OnReplaceAll},
    {IDC_REPLACE_FIRST, &CReplaceDlg::OnReplaceFirst},
};

}  // namespace

CReplaceDlg::CReplaceDlg(QWidget* parent)
    : CDialog(MainDialogTemplate(), parent), m_hIcon(":/icons/vantrel-32.png") {}

CReplaceDlg::~CReplaceDlg() = default;

bool CReplaceDlg::OnCommand(int commandId) {
    return DispatchCommand(*this, kMessageMap, commandId) || CDialog::OnCommand(commandId);
}

void CReplaceDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_LOG, m_editLog);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Text(pDX, IDC_FIND_TEXT, m_strFind);
    DDX_Text(pDX, IDC_REPLACE_TEXT, m_strReplace);
    DDX_Text(pDX, IDC_LOG, m_strLog);
    DDX_Text(pDX, IDC_MODE_LABEL, m_strModeLabel);
    DDX_Check(pDX, IDC_PATTERN, m_bPattern);
    DDX_Check(pDX, IDC_IGNORE_CASE, m_bIgnoreCase);
    DDX_Check(pDX, IDC_WHOLE_WORD, m_bWholeWord);
    DDX_Check(pDX, IDC_ANY_LINE_BREAKS, m_bAnyLineBreaks);
}

bool CReplaceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_tooltip.Create(this);
    m_tooltip.Activate(true);
    using namespace main_dialog_text;
    m_tooltip.AddTool(GetDlgItem(IDC_LOG), kTipLog);
    m_tooltip.AddTool(GetDlgItem(IDC_FIND_TEXT), kTipFind);
    m_tooltip.AddTool(GetDlgItem(IDC_REPLACE_TEXT), kTipReplace);
    m_tooltip.AddTool(GetDlgItem(IDC_PROGRESS), kTipProgress);
    m_tooltip.AddTool(GetDlgItem(IDC_START), kTipStart);
    m_tooltip.AddTool(GetDlgItem(IDC_REPLACE_FIRST), kTipFirst);
    m_tooltip.AddTool(GetDlgItem(IDC_REPLACE_ALL), kTipAll);
    m_tooltip.AddTool(GetDlgItem(IDC_PATTERN), kTipPattern);
    m_tooltip.AddTool(GetDlgItem(IDC_IGNORE_CASE), kTipIgnoreCase);
    m_tooltip.AddTool(GetDlgItem(IDC_WHOLE_WORD), kTipWholeWord);
    m_tooltip.AddTool(GetDlgItem(IDC_ANY_LINE_BREAKS), kTipAnyLineBreaks);
    UpdateData(true);
    m_strModeLabel = kModeFirst;
    m_bReplaceAll = 0;
    // Every start begins with the choices at their defaults, as it begins with empty boxes and
    // in first-found mode: the window keeps nothing from one start to the next.
    m_bPattern = 0;
    m_bIgnoreCase = 0;
    m_bWholeWord = 0;
    m_bAnyLineBreaks = 1;
    UpdateData(false);
    return true;
}

bool CReplaceDlg::PreTranslateMessage(QObject* target, QEvent* event) {
    m_tooltip.RelayEvent(target, event);
    return CDialog::PreTranslateMessage(target, event);
}

void CReplaceDlg::SetMode(int replaceAll, const char* label) {
    UpdateData(true);
    m_strModeLabel = label;
    m_bReplaceAll = replaceAll;
    UpdateData(false);
}

MatchOptions CReplaceDlg::ChosenOptions() const {
    MatchOptions options;
    options.kind = m_bPattern != 0 ? MatchOptions::Kind::Pattern : MatchOptions::Kind::Literal;
    options.lineBreaks =
        m_bAnyLineBreaks != 0 ? MatchOptions::LineBreaks::Any : MatchOptions::LineBreaks::Exact;
    options.ignoreCase = m_bIgnoreCase != 0;
    options.wholeWord = m_bWholeWord != 0;
    return options;
}

void CReplaceDlg::OnReplaceFirst() {
    SetMode(0, main_dialog_text::kModeFirst);
}
void CReplaceDlg::OnReplaceAll() {
    SetMode(1, main_dialog_text::kModeAll);
}

// The run's sink: what the run reports goes into the dialog's fields and shows in its controls,
// through the dialog's own data exchange.
class CReplaceDlg::RunView : public RunSink {
  public:
    explicit RunView(CReplaceDlg& dialog) : m_dialog(dialog) {}

    void OnBusy(bool busy) override { m_dialog.m_running = busy; }
    void OnMissingText(std::string_view message) override {
        HandleEventsDiscardingInput();  // keys typed before the box must not answer it
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    }
    void OnLogStarted() override {
        m_dialog.m_strLog.clear();
        m_dialog.UpdateData(false);
    }
    // The log only grows during a run, so the box takes the new lines at its end; nothing
    // else of the dialog changes meanwhile. The box takes them at most once a paint tick:
    // laying out every line of a long run as it comes would cost more than the run.
    LogStatus OnLogAppended(std::string_view text) override {
        m_dialog.m_strLog.append(text);
        m_pending.append(text);
        if (m_dialog.PaintDue()) {
            ShowPending();
        }
        return {};
    }
    // A group of files is done: its lines show together when a paint is due.
    LogStatus OnLinesComplete() override {
        if (m_dialog.PaintDue()) {
            ShowPending();
        }
        return {};
    }
    // The disk is slow to make a commit last: the window paints at its tick meanwhile, with the
    // lines that came before, and takes no input.
    void OnWaiting() override {
        if (m_dialog.PaintDue()) {
            ShowPending();
        }
    }
    // What the run met and dealt with on its own shows in the log, where the user looks, as it
    // comes: a line of its own among the files' lines.
    void OnWarning(std::string_view text) override {
        m_dialog.m_strLog.append(text);
        m_pending.append(text);
    }
    void OnProgress(int percent) override { m_dialog.SetProgressPos(percent); }
    void OnEnd() override {
        ShowPending();
        ::MessageBeep(0xFFFFFFFFu);
    }
    void OnStopped(std::string_view message, StopCause cause) override {
        ShowPending();
        HandleEventsDiscardingInput();
        AfxMessageBox(message,
                      MB_OK | (cause == StopCause::Memory ? MB_ICONEXCLAMATION : MB_ICONSTOP));
    }

    // What the log box and the bar do not show yet goes in, and the box shows the end of the
    // log.
    void ShowPending() {
        if (!m_pending.empty()) {
            m_dialog.AppendControlText(IDC_LOG, m_pending);
            m_pending.clear();
        }
        m_dialog.ShowProgress();
        m_dialog.ScrollLogToEnd();
    }

  private:
    CReplaceDlg& m_dialog;
    CString m_pending;  // appended to the log, not yet to the box
};

void CReplaceDlg::OnStartReplace() {
    if (m_running) {
        return;
    }
    // The control that started the run (the start button, for a click or a key) has the
    // focus again afterwards, so that the next Return starts the next run.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    {
        const BusyControls busy(*this);
        UpdateData(true);
        RunView view(*this);
        RunRequest request{m_strFind, m_strReplace, ModeFromFlag(m_bReplaceAll)};
        request.options = ChosenOptions();
        RunReplacement(request, RunFiles(), view);
        view.ShowPending();
    }
    HandleEventsDiscardingInput();
    if (focus != nullptr && focus->isEnabled() && focus->window() == this) {
        focus->setFocus(Qt::OtherFocusReason);
    }
    if (m_closeAsked) {
        m_closeAsked = false;
        OnCancel();
    }
}

void CReplaceDlg::OnCancel() {
    if (m_running) {
        // A close asked for during a run takes effect when the run has ended.
        m_closeAsked = true;
        return;
    }
    CDialog::OnCancel();
}

void CReplaceDlg::OnOK() {
    if (m_running) {
        return;
    }
    CDialog::OnOK();
}

// Each help window is made anew for every opening, with no parent: it belongs to the
// application's main window, this dialog, and is modal over it. How it ended does not matter.
void CReplaceDlg::OnHelpAbout() {
    CAboutDlg dialog;
    dialog.DoModal();
}
void CReplaceDlg::OnHelpQuestions() {
    CQuestionsDlg dialog;
    dialog.DoModal();
}

void CReplaceDlg::ScrollLogToEnd() {
    m_editLog.LineScroll(m_editLog.GetLineCount());
    PaintDuringRun();
}

void CReplaceDlg::SetProgressPos(int position) {
    // The bar repaints itself at once for each move: during a run it moves at most once a paint
    // tick, as the log takes its lines, and at the run's end.
    m_progressPos = position;
    if (!m_running || PaintDue() || position == 0) {
        ShowProgress();
    }
}

void CReplaceDlg::ShowProgress() {
    if (m_progress.GetPos() != m_progressPos) {
        m_progress.SetPos(m_progressPos);
    }
}

bool CReplaceDlg::PaintDue() const {
    return QDateTime::currentMSecsSinceEpoch() - m_lastPaint >= kPaintInterval;
}

void CReplaceDlg::PaintDuringRun() {
    if (!m_running || !PaintDue()) {
        return;
    }
    m_lastPaint = QDateTime::currentMSecsSinceEpoch();
    HandleEventsDiscardingInput();
}
