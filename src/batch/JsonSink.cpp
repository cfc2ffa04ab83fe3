/*
 * Writes a run as JSON lines while passing its messages and progress on to the console sink. The
 * facts of an opened page are queued when the page is edited or streamed, and OnFileDone later
 * joins them with the next path of the list and writes the record. This needs the list first and
 * both kinds of event in list order. WriteSummary comes last, after OnBusy(false) has set the
 * duration. The first failed write is kept in m_failure, which stops further output and is handed
 * to the run through the LogStatus results.
 */
#include "JsonSink.h"

#include "FileErrorText.h"

#include <cerrno>

namespace {
constexpr const char* kStandardOutput = "стандартный вывод";
}

// `console` is held by reference and `out` as a bare pointer that is not closed here, so both must
// outlive the sink.
JsonSink::JsonSink(std::FILE* out, ConsoleSink& console, std::optional<OccurrenceGuard> guard)
    : m_out(out), m_console(console), m_guard(guard) {}

void JsonSink::OnListRead(const FileList& entries) {
    m_entries = entries;
    m_listFound = true;
}

void JsonSink::OnPageEdited(std::string_view oldContent, std::string_view newContent,
                            const EditsResult& result) {
    // The facts hold sizes and hashes instead of the contents, so the views need to last just for
    // this call.
    m_facts.push_back(FactsOfPage(oldContent, newContent, result));
}

void JsonSink::OnPageStreamed(const StreamedFacts& facts, const EditsResult& result) {
    m_facts.push_back(FactsOfStreamedPage(facts, result));
}

void JsonSink::OnBusy(bool busy) {
    const auto now = std::chrono::steady_clock::now();
    if (busy) {
        m_started = now;
    } else {
        m_summary.counts.seconds = std::chrono::duration<double>(now - m_started).count();
    }
    m_console.OnBusy(busy);
}

// Every listed page comes here once, in list order; those that were opened have their facts at
// the front of the queue, since the pass meets the pages in that same order.
void JsonSink::OnFileDone(PassOutcome outcome) {
    m_console.OnFileDone(outcome);
    RunCounts& counts = m_summary.counts;
    ++counts.listed;
    std::optional<PageFacts> facts;
    // A page that was not opened has queued nothing; taking the front for it would give it the
    // facts of a later page and shift those that follow.
    if (outcome != PassOutcome::FileNotOpened && !m_facts.empty()) {
        facts = std::move(m_facts.front());
        m_facts.pop_front();
    }
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            ++counts.notOpened;
            break;
        case PassOutcome::NoReplacementNeeded:
            ++counts.notNeeded;
            break;
        case PassOutcome::TextNotFound:
            ++counts.textNotFound;
            break;
        case PassOutcome::OccurrencesDiffer:
            ++counts.guarded;
            break;
        case PassOutcome::MatchLeftAsIs:
            ++counts.leftAsIs;
            break;
        case PassOutcome::FileProcessed:
            ++m_summary.processed;
            break;
    }
    // The index moves on for every page, opened or not. Past the end of the list the path is left
    // empty.
    const CString path =
        m_nextEntry < m_entries.size() ? CString(m_entries[m_nextEntry]) : CString();
    ++m_nextEntry;
    Write(PageRecord(path, outcome, facts ? &*facts : nullptr, m_guard));
}

LogStatus JsonSink::OnLinesComplete() {
    // fwrite may have left the lines in the buffer, so an error such as a full disk may show up
    // only at this flush.
    Flush();
    return m_failure;
}

void JsonSink::OnEnd() {
    m_console.OnEnd();
}

void JsonSink::OnStopped(std::string_view message, StopCause cause) {
    m_summary.error = CString(message);
    m_console.OnStopped(message, cause);
}

bool JsonSink::WriteSummary(JsonRunEnd end, std::uint64_t rewritten, std::uint64_t replacements,
                            bool dryRun) {
    m_summary.end = end;
    // Overrides the default of true: without a call to OnListRead the summary reports the list as
    // not found.
    m_summary.listFound = m_listFound;
    m_summary.counts.rewritten = rewritten;
    m_summary.counts.replacements = replacements;
    m_summary.counts.dryRun = dryRun;
    Write(SummaryRecord(m_summary));
    Flush();
    if (!m_failure.Taken()) {
        m_console.ShowNote(FileErrorText({FileError::Step::Log, m_failure.error, kStandardOutput}) +
                           "\n");
        return false;
    }
    return true;
}

void JsonSink::Write(const nlohmann::ordered_json& record) {
    if (!m_failure.Taken()) {
        return;
    }
    const CString line = RecordLine(record);
    // Cleared so that an old error is not blamed for this write; if the failure sets no errno, EIO
    // stands in for it.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), m_out) != line.size()) {
        m_failure = {errno != 0 ? errno : EIO, kStandardOutput};
    }
}

void JsonSink::Flush() {
    if (!m_failure.Taken()) {
        return;
    }
    errno = 0;
    if (std::fflush(m_out) != 0) {
        m_failure = {errno != 0 ? errno : EIO, kStandardOutput};
    }
}
