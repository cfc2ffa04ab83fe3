/*
 * Packs each failure into one FileError; the folder-flush exceptions always carry
 * NewContentMayNotLast, the detail by which Raise picks their type again.
 */
#include "CFileException.h"

#include <utility>

CFileException::CFileException(Step step, int osError, CString fileName, Detail detail,
                               CString detailPath)
    : m_error{step, osError, std::move(fileName), detail, std::move(detailPath)} {}

CFolderFlushException::CFolderFlushException(int osError, CString fileName)
    : CFolderFlushException(osError, std::move(fileName), 1) {}

// A count of 1 gives FlushFolder, any other FlushFolderOfMany: 3 files make one error whose name
// lists all three.
CFolderFlushException::CFolderFlushException(int osError, CString fileNames, std::size_t count)
    : CFileException(FileError{count == 1 ? Step::FlushFolder : Step::FlushFolderOfMany,
                               osError,
                               std::move(fileNames),
                               Detail::NewContentMayNotLast,
                               {},
                               count}) {}
