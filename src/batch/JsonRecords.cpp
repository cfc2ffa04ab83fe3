/*
 * Builds the JSON objects of the --json output and turns them into lines. FactsOfPage and
 * FactsOfStreamedPage bring the two ways of processing a page to one PageFacts, from which
 * PageRecord makes the page's record; SummaryRecord does the same for the totals of the run.
 * Records may hold text that is not UTF-8 until RecordLine writes them out, so they should be
 * serialised there and not with a plain dump(). Keys appear in the order they are added, because
 * the records are ordered_json.
 */
#include "JsonRecords.h"

#include "Sha256.h"

#include <nettle/base64.h>

namespace {

using json = nlohmann::ordered_json;

// Uses the library's own check: dump() with its default error handler throws type_error on a
// string that is not valid UTF-8.
bool IsUtf8(const CString& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

CString Base64(std::string_view bytes) {
    // The size counts the padding, so one byte gives four characters. The encoder writes exactly
    // that many and no terminating zero.
    CString text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return text;
}

}  // namespace

// SummaryRecord uses these names as the keys of its "outcomes" too, so a changed name changes both
// kinds of record.
std::string_view OutcomeName(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::FileNotOpened:
            return "not_opened";
        case PassOutcome::NoReplacementNeeded:
            return "no_replacement_needed";
        case PassOutcome::TextNotFound:
            return "text_not_found";
        case PassOutcome::FileProcessed:
            return "processed";
        case PassOutcome::OccurrencesDiffer:
            return "occurrences_differ";
        case PassOutcome::MatchLeftAsIs:
            return "left_as_is";
    }
    return "unknown";
}

namespace {

std::string_view RefusalName(MatchRefusal refusal) {
    switch (refusal) {
        case MatchRefusal::MixedLineBreaks:
            return "mixed_line_breaks";
        case MatchRefusal::OverBudget:
            return "over_budget";
        case MatchRefusal::MatchTooLong:
            return "match_too_long";
        case MatchRefusal::MatchFailed:
            // Shares the return below with values outside the enumeration.
            break;
    }
    return "match_failed";
}

}  // namespace

PageFacts FactsOfPage(std::string_view oldContent, std::string_view newContent,
                      const EditsResult& result) {
    PageFacts facts;
    facts.bytesBefore = oldContent.size();
    // With no replacements `newContent` is not looked at, and the page keeps its old size.
    facts.bytesAfter = result.replacements > 0 ? newContent.size() : oldContent.size();
    facts.edits = result.edits;
    facts.guardMiss = result.guardMiss;
    facts.matchMiss = result.matchMiss;
    // Both hashes are set together or not at all. PageRecord relies on it: it tests just the
    // second one before reading both, and reports "rewritten" by it.
    if (result.replacements > 0) {
        facts.sha256Before = Sha256::Hex(oldContent);
        facts.sha256After = Sha256::Hex(newContent);
    }
    return facts;
}

PageFacts FactsOfStreamedPage(const StreamedFacts& streamed, const EditsResult& result) {
    PageFacts facts;
    facts.bytesBefore = streamed.bytesBefore;
    facts.bytesAfter = streamed.bytesAfter;
    facts.edits = result.edits;
    facts.guardMiss = result.guardMiss;
    facts.matchMiss = result.matchMiss;
    // Here the presence of the digests, not the replacement count, marks the page as given new
    // content.
    if (streamed.digests) {
        facts.sha256Before = streamed.digests->oldHash;
        facts.sha256After = streamed.digests->newHash;
    }
    return facts;
}

json PageRecord(const CString& path, PassOutcome outcome, const PageFacts* facts,
                const std::optional<OccurrenceGuard>& guard) {
    json record = {{"type", "file"}, {"path", path}};
    if (!IsUtf8(path)) {
        // "path" keeps the raw bytes for now; RecordLine puts in the replacement characters.
        record["path_base64"] = Base64(path);
    }
    record["outcome"] = OutcomeName(outcome);
    record["rewritten"] = facts != nullptr && facts->sha256After.has_value();
    // A page without facts ends here, with "rewritten" false and no sizes or edits.
    if (facts == nullptr) {
        return record;
    }
    record["bytes_before"] = facts->bytesBefore;
    record["bytes_after"] = facts->bytesAfter;
    // Made an array from the start, so that a page with no edits gets [] and not null.
    json edits = json::array();
    for (const EditOutcome& edit : facts->edits) {
        edits.push_back(
            {{"outcome", OutcomeName(edit.outcome)}, {"replacements", edit.replacements}});
    }
    record["edits"] = std::move(edits);
    if (facts->sha256After) {
        record["sha256_before"] = *facts->sha256Before;
        record["sha256_after"] = *facts->sha256After;
    }
    // The miss tells what was found, while the expected count comes from the guard, so both are
    // needed. Edits count from 0 in the facts and from 1 in the record.
    if (facts->guardMiss && guard) {
        record["guard"] = {{"edit", facts->guardMiss->edit + 1},
                           {"found", facts->guardMiss->found},
                           {"expected", guard->count},
                           {"at_least", guard->kind == OccurrenceGuard::Kind::AtLeast}};
    }
    if (facts->matchMiss) {
        record["left_as_is"] = {{"edit", facts->matchMiss->edit + 1},
                                {"reason", RefusalName(facts->matchMiss->refusal)}};
    }
    return record;
}

json SummaryRecord(const JsonSummary& summary) {
    const RunCounts& counts = summary.counts;
    const char* end = summary.end == JsonRunEnd::Completed ? "completed"
                      : summary.end == JsonRunEnd::Stopped ? "stopped"
                                                           : "interrupted";
    json record = {{"type", "summary"},
                   {"end", end},
                   {"listed", counts.listed},
                   {"list_found", summary.listFound},
                   {"outcomes",
                    {{OutcomeName(PassOutcome::FileProcessed), summary.processed},
                     {OutcomeName(PassOutcome::NoReplacementNeeded), counts.notNeeded},
                     {OutcomeName(PassOutcome::TextNotFound), counts.textNotFound},
                     {OutcomeName(PassOutcome::FileNotOpened), counts.notOpened},
                     {OutcomeName(PassOutcome::OccurrencesDiffer), counts.guarded},
                     {OutcomeName(PassOutcome::MatchLeftAsIs), counts.leftAsIs}}},
                   {"rewritten", counts.rewritten},
                   {"replacements", counts.replacements},
                   {"dry_run", counts.dryRun},
                   {"seconds", counts.seconds}};
    if (summary.error) {
        record["error"] = *summary.error;
    }
    return record;
}

CString RecordLine(const json& record) {
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
