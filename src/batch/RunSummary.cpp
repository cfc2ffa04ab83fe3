/*
 * Builds the one-line Russian summary of a run from its counts; a dry run changes the wording to
 * what would have been done, not the figures or their order.
 */
#include "RunSummary.h"

#include <cstdio>
#include <string>

namespace {

CString Count(std::uint64_t value) {
    return std::to_string(value);
}

// Seconds with a decimal comma, as Russian writes them.
CString Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    CString result = text;
    // The point is searched for because snprintf follows the locale and may already have written a
    // comma. In the C locale 3.14159 becomes "3.14", then "3,14".
    if (const auto point = result.find('.'); point != CString::npos) {
        result[point] = ',';
    }
    return result;
}

}  // namespace

CString FormatRunSummary(const RunCounts& counts) {
    CString line = "Итог — файлов в списке: " + Count(counts.listed);
    line += counts.dryRun ? ", было бы переписано: " : ", переписано: ";
    line += Count(counts.rewritten);
    line += counts.dryRun ? ", замен было бы: " : ", замен: ";
    line += Count(counts.replacements);
    CString skipped;
    // A zero count adds nothing, and the comma goes only before later reasons: 2 and 5 give "не
    // открылись — 2, без заданной строки — 5".
    const auto reason = [&skipped](const char* what, std::uint64_t value) {
        if (value > 0) {
            skipped += (skipped.empty() ? "" : ", ") + CString(what) + " — " + Count(value);
        }
    };
    reason("не открылись", counts.notOpened);
    reason("не нуждались в замене", counts.notNeeded);
    reason("без заданной строки", counts.textNotFound);
    reason("с другим числом вхождений", counts.guarded);
    reason("оставлены как есть", counts.leftAsIs);
    line += skipped.empty() ? "; пропущенных нет" : "; пропущены: " + skipped;
    line += "; время: " + Seconds(counts.seconds) + " с.";
    return line;
}
