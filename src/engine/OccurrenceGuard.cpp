/*
 * Builds the Russian log line for a page whose occurrence count a guard refused, choosing the
 * noun's form from the last digits of the count found.
 */
#include "OccurrenceGuard.h"

#include <string>

namespace {

// "вхождение", "вхождения" or "вхождений", as Russian says it after the number.
std::string_view OccurrencesWord(std::size_t count) {
    const std::size_t lastTwo = count % 100;
    const std::size_t last = count % 10;
    // Must come before the last digit is looked at: 11 would otherwise take the form for 1, and
    // 112 the form for 2.
    if (lastTwo >= 11 && lastTwo <= 14) {
        return "вхождений";
    }
    if (last == 1) {
        return "вхождение";
    }
    return last >= 2 && last <= 4 ? "вхождения" : "вхождений";
}

}  // namespace

CString GuardMissLine(std::string_view path, const GuardMiss& miss, const OccurrenceGuard& guard) {
    CString line = "* В файле ";
    // Only the found count has a noun after it; the guard's own count stands bare and needs no
    // form.
    line.append(path)
        .append(" найдено ")
        .append(std::to_string(miss.found))
        .append(" ")
        .append(OccurrencesWord(miss.found))
        .append(guard.kind == OccurrenceGuard::Kind::AtLeast ? " вместо не менее " : " вместо ")
        .append(std::to_string(guard.count))
        .append("; файл оставлен как есть.");
    return line;
}
