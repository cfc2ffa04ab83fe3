#pragma once

#include "CString.h"

#include <cstddef>
#include <exception>

// A file operation that failed after the file was found: reading it, writing its new content,
// flushing or closing it, putting it in place. It carries the cause in words and the file's name,
// so that whoever stops the run can tell the user what went wrong and where.
class CFileException : public std::exception {
  public:
    enum class Step {
        Read,
        CreateTemporary,
        Write,
        Flush,
        FlushFolder,
        FlushFolderOfMany,
        Close,
        Replace,
        Restore,
        Resolve,
        Log
    };

    CFileException(Step step, int osError, CString fileName, CString detail = {});

    int GetOsError() const { return m_osError; }
    const CString& GetFileName() const { return m_strFileName; }

    // The full text for the user: what was being done, to which file, and why it failed.
    const CString& GetErrorMessage() const { return m_strMessage; }
    const char* what() const noexcept override { return m_strMessage.c_str(); }

  private:
    int m_osError;
    CString m_strFileName;
    CString m_strMessage;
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
};
