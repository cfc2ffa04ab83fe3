#pragma once

#include "CString.h"
#include "PlatformText.h"

#include <string_view>

// The fixed texts of a run: its log lines, in pieces around the path they name or the reason
// they give, and the two messages for a missing text.
namespace run_text {

inline constexpr std::string_view kStart = "Начало работы программы.";
inline constexpr std::string_view kEnd = "Конец работы программы.";
inline constexpr std::string_view kListNotFound = "* Файллист не найден!";
// List.txt not taken, with why (InputRefusalText) and the line break after it.
inline constexpr std::string_view kListRefused = "* Файллист List.txt не принят: ";

inline constexpr std::string_view kNotOpenedBefore = "* Файл ";
inline constexpr std::string_view kNotOpenedAfter = " не найден!";
inline constexpr std::string_view kNotNeededBefore = "Файл ";
inline constexpr std::string_view kNotNeededAfter = " не нуждается в замене.";
inline constexpr std::string_view kNotFoundBefore = "* В файле ";
inline constexpr std::string_view kNotFoundAfter = " заданной строки нет!";
inline constexpr std::string_view kProcessedBefore = "Файл ";
inline constexpr std::string_view kProcessedAfter = " обработан.";

// A file rewritten whose line the log could not take, told beside the message of the stop.
inline constexpr std::string_view kUnloggedBefore = "* Файл ";
inline constexpr std::string_view kUnloggedAfter = " обработан, но строки о нём в журнале нет.";

// A folder whose file system cannot flush folders: the run goes on, and says so once.
inline constexpr std::string_view kNoFolderFlushBefore = "Предупреждение: папку ";
inline constexpr std::string_view kNoFolderFlushAfter =
    " нельзя сохранить на диск: её файловая система этого не умеет, и новые имена файлов в ней "
    "могут не пережить отключение питания.";

// The warning for such a folder, with its line break.
inline CString NoFolderFlushWarning(std::string_view folder) {
    return CString(kNoFolderFlushBefore)
        .append(folder)
        .append(kNoFolderFlushAfter)
        .append(kLineBreak);
}

inline constexpr std::string_view kEnterFindText = "Введите текст, который планируем найти!";
inline constexpr std::string_view kEnterReplaceText =
    "Введите текст, необходимый для операции замены!";

}  // namespace run_text
