#pragma once

#include <new>
#include <string_view>

// Exhausted memory is reported by the standard library's own exception; this is the name the
// program uses for it.
using CMemoryException = std::bad_alloc;

// The words the program shows when memory runs out: a constant, so that showing them needs no
// memory.
inline constexpr std::string_view kMemoryErrorMessage =
    "Недостаточно памяти для продолжения работы.";
