#include "BatchOptions.h"

#include "CFile.h"
#include "CFileException.h"
#include "CMemoryException.h"
#include "ErrorTexts.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

struct TextSource {
    bool given = false;
    bool fromFile = false;
    CString value;
};

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
bool TakeValue(std::string_view name, int argc, const char* const* argv, int& index, CString& value,
               CString& error) {
    const std::string_view argument = argv[index];
    if (argument.size() > name.size() && argument[name.size()] == '=') {
        value = CString(argument.substr(name.size() + 1));
        return true;
    }
    if (index + 1 >= argc) {
        error = "параметру " + CString(name) + " нужно значение";
        return false;
    }
    value = argv[++index];
    return true;
}

bool Names(std::string_view argument, std::string_view name) {
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
}

bool SetSource(TextSource& source, bool fromFile, CString value, std::string_view what,
               CString& error) {
    if (source.given) {
        error = CString(what) + " задан больше одного раза";
        return false;
    }
    source = {true, fromFile, std::move(value)};
    return true;
}

bool Resolve(const TextSource& source, std::string_view what, CString& text, CString& error) {
    if (!source.given) {
        error = "не задан " + CString(what);
        return false;
    }
    if (!source.fromFile) {
        text = source.value;
        return true;
    }
    FileIo io;
    CFile file(io);
    if (!file.Open(source.value, CFile::Mode::Read)) {
        error = "не удаётся открыть файл " + source.value + ": " + CauseText(file.OpenError());
        return false;
    }
    try {
        text = file.ReadAll();
        file.Close();
    } catch (const CFileException& failure) {
        error = failure.GetErrorMessage();
        return false;
    } catch (const CMemoryException&) {
        // A text file larger than the memory at hand is an input the user must hear of, not a
        // crash.
        error = "файл " + source.value + " не помещается в памяти: " + CString(kMemoryErrorMessage);
        return false;
    }
    return true;
}

bool SetOnce(std::optional<CString>& option, CString value, std::string_view name, CString& error) {
    if (option) {
        error = "параметр " + CString(name) + " задан больше одного раза";
        return false;
    }
    option = std::move(value);
    return true;
}

// Takes the value of an option that may be given once.
bool TakeOnce(std::string_view name, int argc, const char* const* argv, int& index,
              std::optional<CString>& option, CString& error) {
    CString value;
    return TakeValue(name, argc, argv, index, value, error) &&
           SetOnce(option, std::move(value), name, error);
}

// Takes --list FILE or --files0-from FILE: one list for a run, read from FILE or, for "-",
// from standard input.
bool TakeListInput(std::string_view argument, int argc, const char* const* argv, int& index,
                   std::optional<ListInput>& input, CString& error) {
    const bool nulSeparated = argument.starts_with("--files0-from");
    const std::string_view name = nulSeparated ? "--files0-from" : "--list";
    CString path;
    if (!TakeValue(name, argc, argv, index, path, error)) {
        return false;
    }
    if (input) {
        error = "список файлов задан больше одного раза (--list, --files0-from)";
        return false;
    }
    if (path.empty()) {
        error = "параметру " + CString(name) + " нужно имя файла или «-»";
        return false;
    }
    input = ListInput{std::move(path),
                      nulSeparated ? ListInput::Format::NulSeparated : ListInput::Format::Entries};
    return true;
}

// Takes --expect N or --expect-at-least N, N a whole number from 1 up, given once.
bool TakeGuard(std::string_view argument, int argc, const char* const* argv, int& index,
               std::optional<OccurrenceGuard>& guard, CString& error) {
    const bool atLeast = argument.starts_with("--expect-at-least");
    const std::string_view name = atLeast ? "--expect-at-least" : "--expect";
    CString value;
    if (!TakeValue(name, argc, argv, index, value, error)) {
        return false;
    }
    if (guard) {
        error = "число вхождений задано больше одного раза (--expect, --expect-at-least)";
        return false;
    }
    std::size_t count = 0;
    const char* const end = value.data() + value.size();
    const auto [stop, failure] = std::from_chars(value.data(), end, count);
    if (value.empty() || failure != std::errc() || stop != end || count == 0) {
        error =
            "параметру " + CString(name) + " нужно целое число больше нуля, а не «" + value + "»";
        return false;
    }
    guard = OccurrenceGuard{
        count, atLeast ? OccurrenceGuard::Kind::AtLeast : OccurrenceGuard::Kind::Exactly};
    return true;
}

bool IsOption(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-';
}

// vantrel-batch list [--output FILE] [--include GLOB]... [--exclude GLOB]... [--binary] DIR...
std::optional<BatchOptions> ParseListOptions(int argc, const char* const* argv, CString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::List;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        CString value;
        if (optionsEnded || !IsOption(argument)) {
            options.list.folders.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            return options;
        } else if (argument == "--binary") {
            options.list.takeBinary = true;
        } else if (Names(argument, "--output")) {
            if (!TakeOnce("--output", argc, argv, i, options.listOutput, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--include") || Names(argument, "--exclude")) {
            const bool include = argument.starts_with("--include");
            if (!TakeValue(include ? "--include" : "--exclude", argc, argv, i, value, error)) {
                return std::nullopt;
            }
            (include ? options.list.includes : options.list.excludes).push_back(std::move(value));
        } else {
            error = "неизвестный параметр " + CString(argument) + " команды list";
            return std::nullopt;
        }
    }
    if (options.list.folders.empty()) {
        error = "команде list нужна хотя бы одна папка";
        return std::nullopt;
    }
    if (options.listOutput && options.listOutput->empty()) {
        error = "параметру --output нужно имя файла";
        return std::nullopt;
    }
    return options;
}

// vantrel-batch restore DIR
std::optional<BatchOptions> ParseRestoreOptions(int argc, const char* const* argv, CString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::Restore;
    std::vector<CString> folders;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || !IsOption(argument)) {
            folders.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            return options;
        } else {
            error = "неизвестный параметр " + CString(argument) + " команды restore";
            return std::nullopt;
        }
    }
    if (folders.size() != 1 || folders.front().empty()) {
        error = "команде restore нужна одна папка резервной копии";
        return std::nullopt;
    }
    options.restoreFolder = folders.front();
    return options;
}

}  // namespace

std::optional<BatchOptions> ParseBatchOptions(int argc, const char* const* argv, CString& error) {
    if (argc > 1 && std::string_view(argv[1]) == "list") {
        return ParseListOptions(argc, argv, error);
    }
    if (argc > 1 && std::string_view(argv[1]) == "restore") {
        return ParseRestoreOptions(argc, argv, error);
    }
    BatchOptions options;
    TextSource find;
    TextSource replace;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        CString value;
        if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = BatchOptions::Action::Version;
            return options;
        }
        if (argument == "--all") {
            options.replaceAll = true;
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--diff") {
            options.diff = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (Names(argument, "--backup")) {
            if (!TakeOnce("--backup", argc, argv, i, options.backupFolder, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--encoding")) {
            if (!TakeOnce("--encoding", argc, argv, i, options.encoding, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--expect") || Names(argument, "--expect-at-least")) {
            if (!TakeGuard(argument, argc, argv, i, options.guard, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--list") || Names(argument, "--files0-from")) {
            if (!TakeListInput(argument, argc, argv, i, options.listInput, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--find") || Names(argument, "--find-file")) {
            const bool fromFile = argument.starts_with("--find-file");
            const std::string_view name = fromFile ? "--find-file" : "--find";
            if (!TakeValue(name, argc, argv, i, value, error) ||
                !SetSource(find, fromFile, std::move(value), "текст поиска", error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--replace") || Names(argument, "--replace-file")) {
            const bool fromFile = argument.starts_with("--replace-file");
            const std::string_view name = fromFile ? "--replace-file" : "--replace";
            if (!TakeValue(name, argc, argv, i, value, error) ||
                !SetSource(replace, fromFile, std::move(value), "текст замены", error)) {
                return std::nullopt;
            }
        } else {
            error = "неизвестный параметр " + CString(argument);
            return std::nullopt;
        }
    }
    if (options.backupFolder && options.backupFolder->empty()) {
        error = "параметру --backup нужно имя папки";
        return std::nullopt;
    }
    if (options.backupFolder && options.dryRun) {
        // A dry run writes nothing, so there is nothing to keep; a backup folder made all the
        // same would be a write.
        error = "--backup и --dry-run вместе не задаются: пробный запуск ничего не меняет";
        return std::nullopt;
    }
    if (!Resolve(find, "текст поиска (--find или --find-file)", options.find, error) ||
        !Resolve(replace, "текст замены (--replace или --replace-file)", options.replace, error)) {
        return std::nullopt;
    }
    return options;
}

CString BatchUsage() {
    return "Использование: vantrel-batch [--all] (--find ТЕКСТ | --find-file ФАЙЛ)\n"
           "                     (--replace ТЕКСТ | --replace-file ФАЙЛ)\n"
           "                     [--dry-run] [--diff] [--json] [--backup ПАПКА]\n"
           "                     [--encoding КОДИРОВКА]\n"
           "                     [--list ФАЙЛ | --files0-from ФАЙЛ]\n"
           "                     [--expect N | --expect-at-least N]\n"
           "       vantrel-batch list [--output ФАЙЛ] [--include ШАБЛОН]... [--exclude ШАБЛОН]...\n"
           "                     [--binary] ПАПКА...\n"
           "       vantrel-batch restore ПАПКА\n"
           "\n"
           "Заменяет текст во всех файлах, перечисленных в List.txt текущей папки\n"
           "(или в списке --list, --files0-from; пути берутся от текущей папки),\n"
           "так же, как кнопка «Начать замену» окна Vantrel.\n"
           "\n"
           "  --find ТЕКСТ           текст, который нужно найти\n"
           "  --find-file ФАЙЛ       взять текст поиска из файла, байт в байт\n"
           "  --replace ТЕКСТ        текст, на который он заменяется\n"
           "  --replace-file ФАЙЛ    взять текст замены из файла, байт в байт\n"
           "  --all                  заменять всё найденное (иначе только первое)\n"
           "  --dry-run              пробный запуск: тот же журнал, но ни один файл не меняется\n"
           "  --diff                 показать каждое изменение в формате unified diff\n"
           "                         на стандартном потоке ошибок\n"
           "  --json                 вместо журнала вывести по записи JSON на каждый файл\n"
           "                         списка и запись итога, по одной в строке\n"
           "  --backup ПАПКА         сохранить прежнее содержимое файлов для restore\n"
           "  --encoding КОДИРОВКА   кодировка страниц (например windows-1251, koi8-r):\n"
           "                         оба текста переводятся в неё из кодировки терминала\n"
           "  --list ФАЙЛ            взять список файлов в формате List.txt из ФАЙЛА\n"
           "                         («-» — со стандартного ввода)\n"
           "  --files0-from ФАЙЛ     взять список имён, каждое из которых кончается нулевым\n"
           "                         байтом (find -print0, git ls-files -z), из ФАЙЛА или «-»\n"
           "  --expect N             менять только файлы, где каждый текст поиска найден\n"
           "                         ровно N раз (считая, как при --all); другие файлы\n"
           "                         остаются как есть, о каждом говорит строка журнала\n"
           "  --expect-at-least N    то же, но найден не меньше N раз\n"
           "  --help                 показать эту справку\n"
           "  --version              показать версию\n"
           "\n"
           "list составляет список файлов из папок (с вложенными) в формате List.txt;\n"
           "шаблоны --include и --exclude сравниваются с именем файла (например *.html).\n"
           "restore возвращает файлам содержимое, сохранённое в ПАПКЕ параметром --backup,\n"
           "если после замены их никто не менял.\n"
           "\n"
           "Журнал работы выводится на стандартный вывод, сообщения об ошибках — на\n"
           "стандартный поток ошибок. Код выхода: 0 — работа завершена, 1 — работа\n"
           "остановлена ошибкой файла или памяти (у list и restore: что-то пропущено\n"
           "или не восстановлено), 2 — неверный вызов или пустой текст.\n"
           "Ctrl+C (SIGINT, SIGTERM, SIGHUP) останавливает замену между файлами:\n"
           "каждый файл прежний или новый, итог выводится, программа завершается\n"
           "тем же сигналом.\n";
}
