#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "PassOutcome.h"
#include "RunSummary.h"
#include "StreamedPage.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The records of --json, one JSON object a line: one for every listed page, then one summary.
//
// A page: {"type": "file", "path": …, "outcome": …, "rewritten": …} and, for a page that was
// opened, "bytes_before", "bytes_after", "edits" (each edit's "outcome" and "replacements", in
// order), for a page given new content "sha256_before" and "sha256_after", and for a page a
// guard left alone "guard" ({"edit", "found", "expected", "at_least"}). A path is written as
// its bytes are when they are UTF-8; otherwise "path" holds a readable form, each byte that is
// not UTF-8 shown as U+FFFD, and "path_base64" the exact bytes in base64, so that the path
// round-trips.
//
// The summary: {"type": "summary", "end": "completed" | "stopped" | "interrupted", "listed",
// "list_found", "outcomes" (a count for every outcome), "rewritten", "replacements",
// "dry_run", "seconds"} and, for a run that stopped, "error".

// What the pass told of an opened page, kept until the page's record is written.
struct PageFacts {
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0;
    std::vector<EditOutcome> edits;
    std::optional<GuardMiss> guardMiss;
    std::optional<MatchMiss> matchMiss;
    std::optional<CString> sha256Before;  // when the page is given new content
    std::optional<CString> sha256After;
};

// The facts of a page from what the pass saw; hashes the contents when it changed them.
PageFacts FactsOfPage(std::string_view oldContent, std::string_view newContent,
                      const EditsResult& result);
// The same for a page streamed, from the facts the pass told.
PageFacts FactsOfStreamedPage(const StreamedFacts& streamed, const EditsResult& result);

// The record of a page; `facts` is none for a page that could not be opened.
nlohmann::ordered_json PageRecord(const CString& path, PassOutcome outcome, const PageFacts* facts,
                                  const std::optional<OccurrenceGuard>& guard);

// How a run ended, as the summary record names it.
enum class JsonRunEnd { Completed, Stopped, Interrupted };

struct JsonSummary {
    JsonRunEnd end = JsonRunEnd::Completed;
    RunCounts counts;
    std::uint64_t processed = 0;  // pages whose outcome was FileProcessed
    bool listFound = true;
    std::optional<CString> error;
};

nlohmann::ordered_json SummaryRecord(const JsonSummary& summary);

// One record as one line, with its line break: never fails, whatever bytes a text holds.
CString RecordLine(const nlohmann::ordered_json& record);

// The name of an outcome in the records.
std::string_view OutcomeName(PassOutcome outcome);
