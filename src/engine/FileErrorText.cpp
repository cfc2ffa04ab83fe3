/*
 * Turns error and note values of the file layer into Russian text, built afresh on each call with
 * no state kept. An error message is put together in a fixed order: a phrase for the failed step,
 * the file's name, the cause, then a second sentence on what became of the file if there is one.
 * The pieces are worded to fit that order, so changing the case, ending or punctuation of one
 * means checking how they are joined. Notes are whole sentences and share none of these pieces.
 */
#include "FileErrorText.h"

#include <cerrno>
#include <cstring>

namespace {

// Each phrase ends in a space because the caller appends the file's name straight after it. The
// switch has no default, so a compiler that warns of unhandled enumerators can point out a new
// step; the return after it serves a value that matches no case.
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
        // Ends in a preposition: the name that follows tells where the log was going, not which
        // page was worked on.
        case FileError::Step::Log:
            return "Не удалось вывести журнал в ";
    }
    return "Ошибка при работе с файлом ";
}

// What became of the file, as a sentence of its own; empty when there is nothing to add.
CString DetailText(const FileError& error) {
    // Only the cases that name a second file use this path; the others ignore it, whatever it
    // holds.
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
            // Exactly 1 takes the singular wording; any other count, 0 included, takes the plural.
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

// With step Read, name "a.html" and cause ENOENT this gives "Не удалось прочитать файл a.html:
// файл или папка не найдены.", and a detail adds its sentence after one space.
CString FileErrorText(const FileError& error) {
    CString text = StepText(error.step);
    text += error.name;
    text += ": ";
    text += CauseText(error.cause);
    // The period is added here, so the texts of CauseText must not end in one.
    text += '.';
    // The space goes in only together with a detail, so a message without one ends at its period.
    if (const CString detail = DetailText(error); !detail.empty()) {
        text += ' ';
        text += detail;
    }
    return text;
}

// Works from the value passed in and does not read errno, so a call made between the failure and
// this one cannot change the answer.
CString CauseText(int error) {
    switch (error) {
        case ENOSPC:
            return "на диске нет свободного места";
        case EDQUOT:
            return "превышена дисковая квота";
        case EACCES:
        case EPERM:
            return "доступ запрещён";
        case EROFS:
            return "носитель доступен только для чтения";
        case EIO:
            return "ошибка ввода-вывода";
        case EBUSY:
        case ETXTBSY:
            return "файл используется другой программой";
        case ENOENT:
            return "файл или папка не найдены";
        case ENAMETOOLONG:
            return "слишком длинное имя файла";
        case EMFILE:
        case ENFILE:
            return "открыто слишком много файлов";
        case EFBIG:
            return "файл слишком велик";
        case EEXIST:
            return "файл с таким именем уже существует";
        // The wording here, and for ELOOP, ENOTRECOVERABLE and ENOTUNIQ below, is about this
        // program's own handling of files. The C library's general words for these codes would not
        // tell the user that.
        case ESTALE:
            return "файл подменён другим, пока его читали и переписывали; он оставлен как есть";
        case ELOOP:
            return "это символическая ссылка чужого пользователя или в чужой папке";
        case ENOTRECOVERABLE:
            return "рядом лежит сохранённая копия, которую не эта программа сделала для этого "
                   "файла; она не использована, файл оставлен как есть";
        // What the file layer says of a name of a file of several, left as it is for who may
        // write its folder.
        case ENOTUNIQ:
            return "у файла несколько имён, а в папку с ним может писать тот, кто сам не может "
                   "писать в этот файл";
        case EPIPE:
            return "программа, читавшая вывод, закрыла канал";
        default: {
            // Local to the call, which is enough: the result is turned into a CString before the
            // buffer goes.
            char buffer[256] = {};
            // The GNU strerror_r returns the text, which may or may not live in the buffer.
            return strerror_r(error, buffer, sizeof buffer);
        }
    }
}

// In each kind, the page is the file being worked on and the path is the other file beside it;
// swapping the two would still read well but tell the user the wrong thing.
CString FileNoteText(const FileNote& note) {
    switch (note.kind) {
        case FileNote::Kind::OwnNameHeld:
            return "Имя " + note.path +
                   " занято не файлом этой программы; он оставлен как есть, файл программы для " +
                   note.page + " записан под другим именем.";
        case FileNote::Kind::SavedCopyNotOurs:
            return "Файл " + note.path + " не создан этой программой для файла " + note.page +
                   ": он не использован, файл оставлен как есть.";
        case FileNote::Kind::PutBack:
            return "Файл " + note.page + " возвращён к прежнему содержимому из сохранённой копии " +
                   note.path + ": прошлая замена в нём не была закончена.";
    }
    // For a kind with no case above, the bare path is still shown rather than an empty line.
    return note.path;
}
