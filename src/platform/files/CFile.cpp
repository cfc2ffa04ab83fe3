/*
 * Opens regular files only and reads them whole. A failed open returns false and leaves the cause
 * in m_openError, while failures in reading and closing throw CFileException.
 */
#include "CFile.h"

#include "CFileException.h"
#include "FileBytes.h"

#include <fcntl.h>
#include <cerrno>

bool CFile::Open(const CString& path, Mode mode) {
    // Non-blocking, so that opening a pipe by mistake returns at once instead of waiting for a
    // writer; it changes nothing for regular files.
    const int access = mode == Mode::Read ? O_RDONLY : O_RDWR;
    // The local owner closes the descriptor on every early return; the members change only once
    // all checks have passed.
    UniqueFd fd(m_io, m_io.Open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        m_openError = errno;
        return false;
    }
    struct stat status {};
    if (m_io.Fstat(fd.Get(), &status) != 0) {
        // Saved before the descriptor's closing can overwrite errno.
        m_openError = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        // A directory gives EISDIR; a pipe or a device gives EINVAL.
        m_openError = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    m_fd = std::move(fd);
    m_strPath = path;
    m_status = status;
    return true;
}

CString CFile::ReadAll() {
    CString content;
    // The size is the one recorded at opening.
    if (const int error =
            ::ReadAll(m_io, m_fd.Get(), content, static_cast<std::size_t>(m_status.st_size));
        error != 0) {
        throw CFileException(CFileException::Step::Read, error, m_strPath);
    }
    return content;
}

void CFile::Close() {
    if (!m_fd.Close()) {
        throw CFileException(CFileException::Step::Close, errno, m_strPath);
    }
}
