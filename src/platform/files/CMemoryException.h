#pragma once

#include <new>

#include "CString.h"

// Exhausted memory is reported by the standard library's own exception; this is the name the
// program uses for it.
using CMemoryException = std::bad_alloc;

// The words the program shows when memory runs out.
CString MemoryErrorMessage();
