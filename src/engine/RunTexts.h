#pragma once

#include <string_view>

// The fixed texts of a run: its log lines, in pieces around the path they name, and the two
// messages for a missing text.
namespace run_text {

inline constexpr std::string_view kStart = "Начало работы программы.";
inline constexpr std::string_view kEnd = "Конец работы программы.";
inline constexpr std::string_view kListNotFound = "* Файллист не найден!";

inline constexpr std::string_view kNotOpenedBefore = "* Файл ";
inline constexpr std::string_view kNotOpenedAfter = " не найден!";
inline constexpr std::string_view kNotNeededBefore = "Файл ";
inline constexpr std::string_view kNotNeededAfter = " не нуждается в замене.";
inline constexpr std::string_view kNotFoundBefore = "* В файле ";
inline constexpr std::string_view kNotFoundAfter = " заданной строки нет!";
inline constexpr std::string_view kProcessedBefore = "Файл ";
inline constexpr std::string_view kProcessedAfter = " обработан.";

inline constexpr std::string_view kEnterFindText = "Введите текст, который планируем найти!";
inline constexpr std::string_view kEnterReplaceText =
    "Введите текст, необходимый для операции замены!";

}  // namespace run_text
