/*
 * Returns the out-of-memory text as a fixed Russian literal.
 */
#include "CMemoryException.h"

CString MemoryErrorMessage() {
    return "Недостаточно памяти для продолжения работы.";
}
