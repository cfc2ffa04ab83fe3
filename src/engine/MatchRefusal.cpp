/*
 * Words the log line for a page left as it is, joining its path to a fixed reason chosen by the
 * refusal.
 */
#include "MatchRefusal.h"

namespace {

std::string_view Why(MatchRefusal refusal) {
    switch (refusal) {
        case MatchRefusal::MixedLineBreaks:
            return "переводы строк в найденном тексте разного вида, и неясно, какими писать "
                   "замену.";
        case MatchRefusal::OverBudget:
            return "шаблону не хватило отведённых на файл шагов, памяти или времени.";
        case MatchRefusal::MatchTooLong:
            // The figure is plain text, in step with kMostHeldForMatch (64 << 20 bytes) and not
            // computed from it.
            return "совпадение длиннее 64 МБ, которые можно держать в памяти за раз.";
        case MatchRefusal::MatchFailed:
            break;
    }
    return "шаблон не удалось применить к этому файлу.";
}

}  // namespace

CString MatchMissLine(std::string_view path, const MatchMiss& miss) {
    CString line = "* Файл ";
    line.append(path).append(" оставлен как есть: ").append(Why(miss.refusal));
    return line;
}
