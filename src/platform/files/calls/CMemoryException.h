#pragma once

#include <new>

// Exhausted memory is reported by the standard library's own exception; this is the name the
// program uses for it. The words shown for it are the engine's (kMemoryErrorMessage).
using CMemoryException = std::bad_alloc;
