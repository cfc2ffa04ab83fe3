/*
 * Builds the user's message once, in the base constructor, from a phrase for the failed step, the
 * file name, the cause and an optional detail. The folder flush exceptions only choose the step
 * and the detail and leave the assembly to the base, so what() merely returns stored text.
 */
#include "CFileException.h"

#include "ErrorTexts.h"

namespace {

// Each phrase ends in a space, because the file name is appended to it directly.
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
        case CFileException::Step::FlushFolder:
            return "Не удалось сохранить на диск папку с файлом ";
        case CFileException::Step::FlushFolderOfMany:
            return "Не удалось сохранить на диск папку с файлами ";
        case CFileException::Step::Close:
            return "Не удалось закрыть файл ";
        case CFileException::Step::Replace:
            return "Не удалось заменить файл ";
        case CFileException::Step::Restore:
            return "Не удалось восстановить прежнее содержимое файла ";
        case CFileException::Step::Resolve:
            return "Не удалось найти путь к файлу ";
        case CFileException::Step::Log:
            return "Не удалось вывести журнал в ";
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn of a step that has no phrase.
    return "Ошибка при работе с файлом ";
}

}  // namespace

CFileException::CFileException(Step step, int osError, CString fileName, CString detail)
    : m_osError(osError), m_strFileName(std::move(fileName)) {
    // The parameter fileName has been moved from by now, so the text is built from the member.
    m_strMessage = StepText(step);
    m_strMessage += m_strFileName;
    m_strMessage += ": ";
    m_strMessage += CauseText(osError);
    m_strMessage += '.';
    // The detail comes after the full stop, so it has to be a sentence with its own punctuation.
    if (!detail.empty()) {
        m_strMessage += ' ';
        m_strMessage += detail;
    }
}

CFolderFlushException::CFolderFlushException(int osError, CString fileName)
    : CFileException(Step::FlushFolder, osError, std::move(fileName),
                     "Новое содержимое файла уже записано, но может не пережить отключение "
                     "питания.") {}

// A count of 1 gives the same singular text as the other constructor; any other count, 0 included,
// gives the plural.
CFolderFlushException::CFolderFlushException(int osError, CString fileNames, std::size_t count)
    : CFileException(count == 1 ? Step::FlushFolder : Step::FlushFolderOfMany, osError,
                     std::move(fileNames),
                     count == 1 ? "Новое содержимое файла уже записано, но может не пережить "
                                  "отключение питания."
                                : "Новое содержимое этих файлов уже записано, но может не "
                                  "пережить отключение питания.") {}
