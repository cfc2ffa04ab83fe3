/*
 * Maps an errno value to a phrase by one switch that keeps no state, so a call needs nothing but
 * the number saved from the failure. Causes that come to the same thing for the user share a text;
 * a number the switch does not list goes to strerror_r.
 */
#include "ErrorTexts.h"

#include <cerrno>
#include <cstring>

CString CauseText(int error) {
    switch (error) {
        // WriteAll gives this number too, when a write takes 0 bytes.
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
        case ESTALE:
            return "файл подменён другим, пока его читали и переписывали; он оставлен как есть";
        case ELOOP:
            return "это символическая ссылка чужого пользователя в папке, куда пишут другие";
        case ENOTRECOVERABLE:
            return "рядом лежит сохранённая копия, которую не эта программа сделала для этого "
                   "файла; она не использована, файл оставлен как есть";
        case EPIPE:
            return "программа, читавшая вывод, закрыла канал";
        // strerror_r, unlike strerror, may be called from several threads at once; its text
        // follows the process's locale, so it need not be Russian.
        default: {
            char buffer[256] = {};
            // The GNU strerror_r returns the text, which may or may not live in the buffer.
            return strerror_r(error, buffer, sizeof buffer);
        }
    }
}
