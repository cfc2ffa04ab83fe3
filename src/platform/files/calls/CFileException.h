#pragma once

#include "CString.h"
#include "FileError.h"

#include <cstddef>
#include <exception>
#include <utility>

// A file operation that failed after the file was found: reading it, writing its new content,
// flushing or closing it, putting it in place. It carries the failure as a value (FileError),
// so that whoever stops the run can tell the user in words what went wrong and where.
class CFileException : public std::exception {
  public:
    using Step = FileError::Step;
    using Detail = FileError::Detail;

    // `detailPath` is the file `detail` names, where it names one.
    CFileException(Step step, int osError, CString fileName, Detail detail = Detail::None,
                   CString detailPath = {});

    const FileError& Error() const { return m_error; }
    int GetOsError() const { return m_error.cause; }
    const CString& GetFileName() const { return m_error.name; }

    // A fixed technical text: the words for the user come from FileErrorText in src/engine.
    const char* what() const noexcept override { return "file operation failed"; }

    // Raises again a failure kept as a value, as the exception it was raised as.
    [[noreturn]] static void Raise(const FileError& error);

  protected:
    explicit CFileException(FileError error) : m_error(std::move(error)) {}

  private:
    FileError m_error;
};

// Raises CFileException for `step` when `error`, a step's result, is an error number; 0 is
// success. The bridge from the file calls, which answer with error numbers, to the run.
inline void RaiseOnError(CFileException::Step step, int error, const CString& fileName) {
    if (error != 0) {
        throw CFileException(step, error, fileName);
    }
}

// The file already holds its new content, and then its folder could not be flushed to disk: the
// rewrite is done, but it may not survive a power failure. Whoever rewrote the file counts it as
// rewritten before the error stops the run.
class CFolderFlushException : public CFileException {
  public:
    CFolderFlushException(int osError, CString fileName);
    // For several files put in one folder: `fileNames` lists them, `count` of them.
    CFolderFlushException(int osError, CString fileNames, std::size_t count);

  private:
    friend class CFileException;
    explicit CFolderFlushException(FileError error) : CFileException(std::move(error)) {}
};

inline void CFileException::Raise(const FileError& error) {
    // A folder that could not be flushed after its files got their new content is told apart.
    if (error.detail == Detail::NewContentMayNotLast) {
        throw CFolderFlushException(error);
    }
    throw CFileException(error);
}
