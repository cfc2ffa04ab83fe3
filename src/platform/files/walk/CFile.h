#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileBytes.h"
#include "FileIo.h"
#include "UniqueFd.h"

#include <sys/stat.h>
#include <cstddef>
#include <utility>

// An open regular file, closed when the object goes. Opening never raises: a file that is
// missing, not a regular file, or not accessible in the asked mode simply does not open. Reading
// and an explicit Close raise CFileException, since by then the file was found and a failure is
// a real error the user must hear of.
class CFile {
  public:
    enum class Mode { Read, ReadWrite };

    explicit CFile(FileIo& io) : m_io(io) {}

    // Opens an existing regular file by one look at it and its folder (OpenListedPage). Folders,
    // devices and pipes are refused, so that a listed name can neither block the run nor feed it
    // endless bytes.
    // With `folders`, a file in a folder they keep is opened in it (PageFolders).
    bool Open(const CString& path, Mode mode, PageFolders* folders = nullptr);

    // Takes a file opened for it by one look (OpenListedPage) elsewhere.
    void Adopt(CheckedFile file, const CString& path) {
        m_file = std::move(file);
        m_strPath = path;
    }

    // Why the last Open failed, as an error number: EISDIR for a folder, EINVAL for anything
    // else that is not a regular file.
    int OpenError() const { return m_openError; }

    // The status of the open file, as taken when it was opened.
    const struct stat& Status() const { return m_file.status; }

    // The open file with its folder, as the one look found them, for a rewrite through them.
    const CheckedFile& Checked() const { return m_file; }

    // Takes the file's status again, after it was written through another descriptor. False,
    // with OpenError() set, when it cannot be taken.
    bool Refresh();

    int Fd() const { return m_file.file.Get(); }

    // Reads from the current position to the end of the file, all of it, but never more than
    // `mostBytes`: a file found longer raises CFileException with EFBIG, its size as its status
    // tells it trusted for no more memory than that.
    CString ReadAll(std::size_t mostBytes = kMostBytesHeldWhole);
    // The same into memory not cleared first, for a page read to be searched.
    PageBytes ReadBytes(std::size_t mostBytes);

    // Closes the file and reports a failing close.
    void Close();

    // Closes the descriptor the file was read through, and reports a failing close, keeping the
    // file open through another descriptor of the same file, and its folder, for a rewrite.
    void EndReading();

    // Hands the open descriptor over to whoever closes it later, as a rewrite that keeps the
    // replaced file open until its new version is safely in place does.
    CheckedFile Release() { return std::move(m_file); }

  private:
    template <typename Content>
    Content ReadWhole(std::size_t mostBytes);

    FileIo& m_io;
    CheckedFile m_file;
    int m_openError = 0;
    CString m_strPath;
};
