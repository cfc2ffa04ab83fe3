#pragma once

#include "CFileException.h"
#include "CMemoryException.h"
#include "FileError.h"

#include <variant>

// What stopped a commit, as a value: the file error of the earliest page that failed, or memory
// that ran out.
struct OutOfMemory {};
using CommitFailure = std::variant<FileError, OutOfMemory>;

// Raises a commit's failure as the run's other failures are raised.
[[noreturn]] inline void RaiseCommitFailure(const CommitFailure& failure) {
    if (const auto* error = std::get_if<FileError>(&failure)) {
        CFileException::Raise(*error);
    }
    throw CMemoryException();
}
