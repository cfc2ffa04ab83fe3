#include "BatchOptions.h"

#include <string_view>

#include "CFile.h"
#include "CFileException.h"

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
        error = "не удаётся открыть файл " + source.value + ": " +
                CFileException::CauseText(file.OpenError());
        return false;
    }
    try {
        text = file.ReadAll();
        file.Close();
    } catch (const CFileException& failure) {
        error = failure.GetErrorMessage();
        return false;
    }
    return true;
}

}  // namespace

ParsedOptions ParseBatchOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    BatchOptions options;
    TextSource find;
    TextSource replace;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        CString value;
        if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            parsed.options = options;
            return parsed;
        }
        if (argument == "--version") {
            options.action = BatchOptions::Action::Version;
            parsed.options = options;
            return parsed;
        }
        if (argument == "--all") {
            options.replaceAll = true;
        } else if (Names(argument, "--find") || Names(argument, "--find-file")) {
            const bool fromFile = argument.starts_with("--find-file");
            const std::string_view name = fromFile ? "--find-file" : "--find";
            if (!TakeValue(name, argc, argv, i, value, parsed.error) ||
                !SetSource(find, fromFile, std::move(value), "текст поиска", parsed.error)) {
                return parsed;
            }
        } else if (Names(argument, "--replace") || Names(argument, "--replace-file")) {
            const bool fromFile = argument.starts_with("--replace-file");
            const std::string_view name = fromFile ? "--replace-file" : "--replace";
            if (!TakeValue(name, argc, argv, i, value, parsed.error) ||
                !SetSource(replace, fromFile, std::move(value), "текст замены", parsed.error)) {
                return parsed;
            }
        } else {
            parsed.error = "неизвестный параметр " + CString(argument);
            return parsed;
        }
    }
    if (!Resolve(find, "текст поиска (--find или --find-file)", options.find, parsed.error) ||
        !Resolve(replace, "текст замены (--replace или --replace-file)", options.replace,
                 parsed.error)) {
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

CString BatchUsage() {
    return "Использование: vantrel-batch [--all] (--find ТЕКСТ | --find-file ФАЙЛ)\n"
           "                     (--replace ТЕКСТ | --replace-file ФАЙЛ)\n"
           "\n"
           "Заменяет текст во всех файлах, перечисленных в List.txt текущей папки,\n"
           "так же, как кнопка «Начать замену» окна Vantrel.\n"
           "\n"
           "  --find ТЕКСТ           текст, который нужно найти\n"
           "  --find-file ФАЙЛ       взять текст поиска из файла, байт в байт\n"
           "  --replace ТЕКСТ        текст, на который он заменяется\n"
           "  --replace-file ФАЙЛ    взять текст замены из файла, байт в байт\n"
           "  --all                  заменять всё найденное (иначе только первое)\n"
           "  --help                 показать эту справку\n"
           "  --version              показать версию\n"
           "\n"
           "Журнал работы выводится на стандартный вывод, сообщения об ошибках — на\n"
           "стандартный поток ошибок. Код выхода: 0 — работа завершена, 1 — работа\n"
           "остановлена ошибкой файла или памяти, 2 — неверный вызов или пустой текст.\n";
}
