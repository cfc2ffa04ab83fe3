#include "RunLog.h"

#include "FileErrorText.h"
#include "PlatformText.h"
#include "RunTexts.h"

#include <algorithm>

namespace {

// The longest of the texts an outcome line puts around its path, with the line break.
constexpr std::size_t kLongestAround =
    std::max({run_text::kNotOpenedBefore.size() + run_text::kNotOpenedAfter.size(),
              run_text::kNotNeededBefore.size() + run_text::kNotNeededAfter.size(),
              run_text::kNotFoundBefore.size() + run_text::kNotFoundAfter.size(),
              run_text::kProcessedBefore.size() + run_text::kProcessedAfter.size()}) +
    kLineBreak.size();

// Puts the outcome's line for `path` into `line`, which has room for it.
void FormatOutcomeLine(PassOutcome outcome, std::string_view path, CString& line) {
    const auto put = [&](std::string_view before, std::string_view after) {
        line.assign(before).append(path).append(after).append(kLineBreak);
    };
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            return put(run_text::kNotOpenedBefore, run_text::kNotOpenedAfter);
        case PassOutcome::NoReplacementNeeded:
            return put(run_text::kNotNeededBefore, run_text::kNotNeededAfter);
        case PassOutcome::TextNotFound:
            return put(run_text::kNotFoundBefore, run_text::kNotFoundAfter);
        case PassOutcome::FileProcessed:
            return put(run_text::kProcessedBefore, run_text::kProcessedAfter);
        case PassOutcome::OccurrencesDiffer:
        case PassOutcome::MatchLeftAsIs:
            return;  // the pass's own line, with its counts or its reason
    }
}

}  // namespace

RunLog::RunLog(RunSink& sink, PassObserver* observer, std::size_t pagesPerCommit)
    : m_sink(sink), m_observer(observer) {
    // A commit's pages, and the one file rewritten on its own that may come before them.
    m_unconfirmed.reserve(pagesPerCommit + 1);
}

void RunLog::Append(std::string_view text) {
    if (!m_failure) {
        if (const LogStatus status = m_sink.OnLogAppended(text); !status.Taken()) {
            Fail(status);
        }
    }
}

void RunLog::Open(std::string_view path) {
    Line& line = m_lines.emplace_back();
    line.path = path;
    line.line.reserve(path.size() + kLongestAround);
}

void RunLog::Done(PassOutcome outcome, bool inGroup, bool rewritten, std::string_view ownLine) {
    Line& line = m_lines.back();
    FormatOutcomeLine(outcome, line.path, line.line);
    if (!ownLine.empty()) {
        line.line.assign(ownLine).append(kLineBreak);
    }
    line.outcome = outcome;
    line.inGroup = inGroup;
    line.rewritten = rewritten;
    line.done = true;
    if (m_lines.size() == 1 && !inGroup) {
        Put(line);
        m_lines.pop_back();
    }
    // A file rewritten on its own is told complete at once, so that at most one such file
    // waits for the sink's word beside a commit's.
    if (rewritten) {
        Complete();
    }
}

void RunLog::Committed(std::size_t committed) {
    while (!m_lines.empty()) {
        Line& next = m_lines.front();
        if (!next.done) {
            break;  // the file being done now, whose line comes when it is
        }
        if (next.inGroup) {
            if (committed == 0) {
                break;
            }
            --committed;
            next.rewritten = true;
            if (m_observer != nullptr) {
                m_observer->AfterRewrite(next.path);
            }
        }
        Put(next);
        m_lines.pop_front();
    }
    Complete();
}

void RunLog::Complete() {
    if (m_failure) {
        return;
    }
    if (const LogStatus status = m_sink.OnLinesComplete(); !status.Taken()) {
        Fail(status);
        return;
    }
    m_unconfirmed.clear();
}

void RunLog::Put(const Line& line) {
    if (!m_failure) {
        if (const LogStatus status = m_sink.OnLogAppended(line.line); !status.Taken()) {
            Fail(status);
        }
    }
    if (line.rewritten) {
        m_unconfirmed.push_back(line.path);
    }
    m_sink.OnFileDone(line.outcome);
    if (line.outcome != PassOutcome::FileNotOpened) {
        ++m_opened;
        m_sink.OnProgress(static_cast<int>(100 * m_opened / m_total));
    }
}

void RunLog::Fail(LogStatus status) {
    m_failure = status;
}

CString RunLog::FailureMessage() const {
    CString message = FileErrorText({FileError::Step::Log, m_failure ? m_failure->error : 0,
                                     CString(m_failure ? m_failure->where : std::string_view())});
    for (const std::string_view path : m_unconfirmed) {
        message.append(kLineBreak)
            .append(run_text::kUnloggedBefore)
            .append(path)
            .append(run_text::kUnloggedAfter);
    }
    return message;
}
