/*
 * Pins the exact Russian sentences into which FileErrorText and FileNoteText turn structured file
 * errors and notes. Most rows get their FileError from a real exception object, so the step,
 * cause, name and detail pass through the exception's constructor before they are worded. A table
 * pairs these values with their sentences, and one loop compares them. Two further tests cover
 * what a folder flush exception keeps for its catcher and the wording of notes. Nothing here
 * touches the disk: the errno values are handed in, and the paths are plain text.
 */
#include "CFileException.h"
#include "FileErrorText.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <string>

namespace {

using Step = FileError::Step;
using Detail = FileError::Detail;

// One row of the table: `name` labels the row in a failure message, `error` is the input and
// `text` the whole sentence expected for it. The rows are filled by position, so the order of the
// fields matters.
struct Worded {
    const char* name;
    FileError error;
    std::string text;
};

// The error each way the file layer raises it, so that the value it carries is what is worded.
FileError Raised(Step step, int cause, const CString& name, Detail detail = Detail::None,
                 const CString& detailPath = {}) {
    // The exception is built but not thrown, as only the value it carries is wanted. The function
    // returns a FileError by value, so the result outlives the temporary exception.
    return CFileException(step, cause, name, detail, detailPath).Error();
}

// Must stay above kWorded: both are built at run time in the order they are defined, and the rows
// for saved copies read this string while the table is being built.
const std::string kCopy = "site/.a.html.vantrel-old";

// Every step once with nothing to add, then every detail once, with the cause a real failure
// there has: the sentence the run stops with, byte for byte.
const Worded kWorded[] = {
    {"read", Raised(Step::Read, EIO, "a.html"),
     "Не удалось прочитать файл a.html: ошибка ввода-вывода."},
    {"create_temporary", Raised(Step::CreateTemporary, ENOSPC, "a.html"),
     "Не удалось создать временный файл рядом с файлом a.html: на диске нет свободного места."},
    {"write", Raised(Step::Write, EDQUOT, "a.html"),
     "Не удалось записать файл a.html: превышена дисковая квота."},
    {"flush", Raised(Step::Flush, EIO, "a.html"),
     "Не удалось сохранить на диск файл a.html: ошибка ввода-вывода."},
    {"flush_folder", Raised(Step::FlushFolder, EIO, "a.html"),
     "Не удалось сохранить на диск папку с файлом a.html: ошибка ввода-вывода."},
    {"flush_folder_of_many", Raised(Step::FlushFolderOfMany, EIO, "a.html, b.html"),
     "Не удалось сохранить на диск папку с файлами a.html, b.html: ошибка ввода-вывода."},
    {"close", Raised(Step::Close, EIO, "a.html"),
     "Не удалось закрыть файл a.html: ошибка ввода-вывода."},
    {"replace", Raised(Step::Replace, EBUSY, "a.html"),
     "Не удалось заменить файл a.html: файл используется другой программой."},
    {"restore", Raised(Step::Restore, ENOTRECOVERABLE, "a.html"),
     "Не удалось восстановить прежнее содержимое файла a.html: рядом лежит сохранённая копия, "
     "которую не эта программа сделала для этого файла; она не использована, файл оставлен как "
     "есть."},
    {"resolve", Raised(Step::Resolve, ENOENT, "a.html"),
     "Не удалось найти путь к файлу a.html: файл или папка не найдены."},
    {"log", FileError{Step::Log, EPIPE, "стандартный вывод"},
     "Не удалось вывести журнал в стандартный вывод: программа, читавшая вывод, закрыла канал."},

    {"name_taken_by_another",
     Raised(Step::CreateTemporary, EEXIST, "a.html", Detail::NameTakenByAnother, kCopy),
     "Не удалось создать временный файл рядом с файлом a.html: файл с таким именем уже "
     "существует. Имя site/.a.html.vantrel-old занято другим файлом."},
    {"saved_copy_unreadable",
     Raised(Step::Restore, EACCES, "a.html", Detail::SavedCopyUnreadable, kCopy),
     "Не удалось восстановить прежнее содержимое файла a.html: доступ запрещён. Не читается "
     "файл site/.a.html.vantrel-old."},
    {"old_content_saved_in",
     Raised(Step::Restore, ENOSPC, "a.html", Detail::OldContentSavedIn, kCopy),
     "Не удалось восстановить прежнее содержимое файла a.html: на диске нет свободного места. "
     "Прежнее содержимое сохранено в файле site/.a.html.vantrel-old."},
    {"saved_copy_not_removed",
     Raised(Step::Restore, EROFS, "a.html", Detail::SavedCopyNotRemoved, kCopy),
     "Не удалось восстановить прежнее содержимое файла a.html: носитель доступен только для "
     "чтения. Не удалось удалить сохранённую копию site/.a.html.vantrel-old."},
    {"new_content_of_one_may_not_last", CFolderFlushException(EIO, "a.html").Error(),
     "Не удалось сохранить на диск папку с файлом a.html: ошибка ввода-вывода. Новое содержимое "
     "файла уже записано, но может не пережить отключение питания."},
    {"new_content_of_one_in_a_commit_may_not_last", CFolderFlushException(EIO, "a.html", 1).Error(),
     "Не удалось сохранить на диск папку с файлом a.html: ошибка ввода-вывода. Новое содержимое "
     "файла уже записано, но может не пережить отключение питания."},
    {"new_content_of_several_may_not_last", CFolderFlushException(EIO, "a.html, b.html", 2).Error(),
     "Не удалось сохранить на диск папку с файлами a.html, b.html: ошибка ввода-вывода. Новое "
     "содержимое этих файлов уже записано, но может не пережить отключение питания."},
    {"swapped_during_restore",
     Raised(Step::Replace, ENOENT, "a.html", Detail::SwappedDuringRestore),
     "Не удалось заменить файл a.html: файл или папка не найдены. Файл подменён во время "
     "восстановления; он оставлен как есть."},
    {"permissions_not_back_swapped",
     Raised(Step::Write, ESTALE, "a.html", Detail::PermissionsNotBackSwapped),
     "Не удалось записать файл a.html: файл подменён другим, пока его читали и переписывали; он "
     "оставлен как есть. Содержимое восстановлено, но права доступа не возвращены: файл "
     "подменён."},
    {"permissions_not_back", Raised(Step::Write, EPERM, "a.html", Detail::PermissionsNotBack),
     "Не удалось записать файл a.html: доступ запрещён. Содержимое восстановлено, но права "
     "доступа вернуть не удалось."},
};

// Only what the table lists is checked, so a new step or detail needs a row of its own.
TEST(FileErrorText, WordsEveryStepAndDetailAsTheRunStopsWithThem) {
    for (const Worded& worded : kWorded) {
        // All rows share one assertion, so without this label a failure would not say which row it
        // came from.
        SCOPED_TRACE(worded.name);
        // The step with the file name comes first, then a colon and the cause, then a sentence for
        // the detail if there is one. For example, Write with EDQUOT on a.html gives one sentence,
        // while Write with EPERM and PermissionsNotBack gives a second one about the access
        // rights. EPERM and EACCES are worded alike.
        EXPECT_EQ(FileErrorText(worded.error), worded.text);
    }
}

// The error itself carries no words: what it tells the C++ runtime is a fixed technical text.
TEST(FileErrorText, TheExceptionKeepsTheValueAndNoSentence) {
    // No step is passed here: the count of 2 makes it FlushFolderOfMany, whereas the table's rows
    // with a count of 1, or none, get the wording for a single file.
    const CFolderFlushException error(EIO, "a.html, b.html", 2);
    EXPECT_EQ(error.Error().step, Step::FlushFolderOfMany);
    // The names travel as one joined string, so the number of files has to be carried beside them.
    EXPECT_EQ(error.Error().files, 2u);
    EXPECT_EQ(error.GetOsError(), EIO);
    EXPECT_EQ(error.GetFileName(), "a.html, b.html");
    // find gives npos when the text is absent, so this holds as long as the file name stays out of
    // what().
    EXPECT_EQ(std::string(error.what()).find("a.html"), std::string::npos);
}

// Each note of the file layer in the one line a run's warning and restore's standard error show.
TEST(FileNoteText, WordsEveryNoteOnOneLine) {
    // A note is filled by position: its kind, the path of the file beside the page, then the page
    // itself. Both paths are text, so swapping them would still compile but word the note about
    // the wrong file. PutBack names the page first in its sentence, though it comes last in the
    // value.
    const struct {
        FileNote note;
        std::string text;
    } kNotes[] = {
        {{FileNote::Kind::OwnNameHeld, "site/.a.html.vantrel-new", "a.html"},
         "Имя site/.a.html.vantrel-new занято не файлом этой программы; он оставлен как есть, "
         "файл программы для a.html записан под другим именем."},
        {{FileNote::Kind::SavedCopyNotOurs, kCopy, "a.html"},
         "Файл site/.a.html.vantrel-old не создан этой программой для файла a.html: он не "
         "использован, файл оставлен как есть."},
        {{FileNote::Kind::PutBack, kCopy, "a.html"},
         "Файл a.html возвращён к прежнему содержимому из сохранённой копии "
         "site/.a.html.vantrel-old: прошлая замена в нём не была закончена."},
    };
    for (const auto& [note, text] : kNotes) {
        // An exact comparison also proves the single line, since none of the expected texts holds
        // a line break.
        EXPECT_EQ(FileNoteText(note), text);
    }
}

}  // namespace
