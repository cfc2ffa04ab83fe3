#pragma once

#include "ConsoleSink.h"
#include "JsonRecords.h"
#include "RunSink.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

// The run reported for a script (--json): one JSON record for every listed page on standard
// output, in list order and at the moment the page's log line would be written, then one
// summary record (JsonRecords.h). The Russian log is not written; messages, notes, diffs and
// the progress bar still go to standard error through the console sink. Every write is checked:
// one that fails is told to the run at its next line or completion, and stops it as a log that
// cannot be written does.
class JsonSink : public RunSink {
  public:
    JsonSink(std::FILE* out, ConsoleSink& console, std::optional<OccurrenceGuard> guard);

    // What the observer tells of the run, as it comes: the list, and each page opened.
    void OnListRead(const FileList& entries);
    void OnPageEdited(std::string_view oldContent, std::string_view newContent,
                      const EditsResult& result);
    void OnPageStreamed(const StreamedFacts& facts, const EditsResult& result);

    void OnBusy(bool busy) override;
    void OnMissingText(std::string_view message) override { m_console.OnMissingText(message); }
    void OnLogStarted() override {}
    LogStatus OnLogAppended(std::string_view) override { return m_failure; }
    LogStatus OnLinesComplete() override;
    void OnFileDone(PassOutcome outcome) override;
    void OnProgress(int percent) override { m_console.OnProgress(percent); }
    void OnWarning(std::string_view text) override { m_console.OnWarning(text); }
    void OnEnd() override;
    void OnStopped(std::string_view message, StopCause cause) override;

    // Ends the output with the summary record; false, with the user told why, when it cannot
    // be written.
    bool WriteSummary(JsonRunEnd end, std::uint64_t rewritten, std::uint64_t replacements,
                      bool dryRun);

  private:
    // Each keeps the first failure, after which nothing more is written.
    void Write(const nlohmann::ordered_json& record);
    void Flush();

    std::FILE* m_out;
    ConsoleSink& m_console;
    std::optional<OccurrenceGuard> m_guard;
    FileList m_entries;
    std::size_t m_nextEntry = 0;
    std::deque<PageFacts> m_facts;  // of pages opened whose record is still to come
    bool m_listFound = false;
    JsonSummary m_summary;
    std::chrono::steady_clock::time_point m_started;
    LogStatus m_failure;
};
