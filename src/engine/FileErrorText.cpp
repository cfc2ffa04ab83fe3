#include "FileErrorText.h"

#include "ErrorTexts.h"

namespace {

const char* StepText(FileError::Step step) {
    switch (step) {
        case FileError::Step::Read:
            return "Не удалось прочитать файл ";
        case FileError::Step::CreateTemporary:
            return "Не удалось создать временный файл рядом с файлом ";
        case FileError::Step::Write:
            return "Не удалось записать файл ";
        case FileError::Step::Flush:
            return "Не удалось сохранить на диск файл ";
        case FileError::Step::FlushFolder:
            return "Не удалось сохранить на диск папку с файлом ";
        case FileError::Step::FlushFolderOfMany:
            return "Не удалось сохранить на диск папку с файлами ";
        case FileError::Step::Close:
            return "Не удалось закрыть файл ";
        case FileError::Step::Replace:
            return "Не удалось заменить файл ";
        case FileError::Step::Restore:
            return "Не удалось восстановить прежнее содержимое файла ";
        case FileError::Step::Resolve:
            return "Не удалось найти путь к файлу ";
        case FileError::Step::Log:
            return "Не удалось вывести журнал в ";
    }
    return "Ошибка при работе с файлом ";
}

// What became of the file, as a sentence of its own; empty when there is nothing to add.
CString DetailText(const FileError& error) {
    const CString& path = error.detailPath;
    switch (error.detail) {
        case FileError::Detail::None:
            return {};
        case FileError::Detail::NameTakenByAnother:
            return "Имя " + path + " занято другим файлом.";
        case FileError::Detail::SavedCopyUnreadable:
            return "Не читается файл " + path + ".";
        case FileError::Detail::OldContentSavedIn:
            return "Прежнее содержимое сохранено в файле " + path + ".";
        case FileError::Detail::SavedCopyNotRemoved:
            return "Не удалось удалить сохранённую копию " + path + ".";
        case FileError::Detail::NewContentMayNotLast:
            return error.files == 1 ? "Новое содержимое файла уже записано, но может не пережить "
                                      "отключение питания."
                                    : "Новое содержимое этих файлов уже записано, но может не "
                                      "пережить отключение питания.";
        case FileError::Detail::SwappedDuringRestore:
            return "Файл подменён во время восстановления; он оставлен как есть.";
        case FileError::Detail::PermissionsNotBackSwapped:
            return "Содержимое восстановлено, но права доступа не возвращены: файл подменён.";
        case FileError::Detail::PermissionsNotBack:
            return "Содержимое восстановлено, но права доступа вернуть не удалось.";
    }
    return {};
}

}  // namespace

CString FileErrorText(const FileError& error) {
    CString text = StepText(error.step);
    text += error.name;
    text += ": ";
    text += CauseText(error.cause);
    text += '.';
    if (const CString detail = DetailText(error); !detail.empty()) {
        text += ' ';
        text += detail;
    }
    return text;
}
