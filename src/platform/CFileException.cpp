/*
 * Turns a failed file step and its errno value into one Russian sentence for the user: what could
 * not be done, the file's name, the cause, and optionally a further detail. The pieces are
 * fragments that fit together only in the order the constructor joins them.
 */
#include "CFileException.h"

#include <cerrno>
#include <cstring>

namespace {

// Each phrase ends with a space because the file name is appended directly to it.
const char* StepText(CFileException::Step step) {
    switch (step) {
        case CFileException::Step::Read:
            return "Не удалось прочитать файл ";
        case CFileException::Step::CreateTemporary:
            return "Не удалось создать временный файл рядом с файлом ";
        case CFileException::Step::Write:
            return "Не удалось записать файл ";
        case CFileException::Step::Flush:
            return "Не удалось сохранить на диск файл ";
        case CFileException::Step::Close:
            return "Не удалось закрыть файл ";
        case CFileException::Step::Replace:
            return "Не удалось заменить файл ";
        case CFileException::Step::Restore:
            return "Не удалось восстановить прежнее содержимое файла ";
        case CFileException::Step::Resolve:
            return "Не удалось найти путь к файлу ";
    }
    // Reached only by a value outside the cases above; without a default label the compiler can
    // warn when a new step has no phrase.
    return "Ошибка при работе с файлом ";
}

}  // namespace

// Returns a lower-case fragment without a full stop, since it follows a colon and the constructor
// adds the stop.
CString CFileException::CauseText(int osError) {
    switch (osError) {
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
        default: {
            // The result is converted to a CString on return, before this local buffer goes away.
            char buffer[256] = {};
            // The GNU strerror_r returns the text, which may or may not live in the buffer.
            return strerror_r(osError, buffer, sizeof buffer);
        }
    }
}

CFileException::CFileException(Step step, int osError, CString fileName, CString detail)
    : m_osError(osError), m_strFileName(std::move(fileName)) {
    m_strMessage = StepText(step);
    // The member is read here because the parameter has already been moved from. Step::Write with
    // ENOSPC on "a.txt" gives "Не удалось записать файл a.txt: на диске нет свободного места."
    m_strMessage += m_strFileName;
    m_strMessage += ": ";
    m_strMessage += CauseText(osError);
    m_strMessage += '.';
    // The detail follows as a sentence of its own and brings its own punctuation; an empty one
    // leaves no trailing space.
    if (!detail.empty()) {
        m_strMessage += ' ';
        m_strMessage += detail;
    }
}
