#include "CFile.h"

#include <fcntl.h>

#include <cerrno>

#include "CFileException.h"

CFile::~CFile() {
    if (m_fd >= 0) {
        m_io.Close(m_fd);
    }
}

bool CFile::Open(const CString& path, Mode mode) {
    // Non-blocking, so that opening a pipe by mistake returns at once instead of waiting for a
    // writer; it changes nothing for regular files.
    const int access = mode == Mode::Read ? O_RDONLY : O_RDWR;
    const int fd = m_io.Open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_openError = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        m_io.Close(fd);
        return false;
    }
    m_fd = fd;
    m_strPath = path;
    m_status = status;
    return true;
}

CString CFile::ReadAll() {
    CString content;
    // The size is only a hint: the file may grow or shrink while it is read, and reading goes on
    // until the system says the end is reached.
    std::size_t capacity = static_cast<std::size_t>(m_status.st_size) + 1;
    content.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(content.size() * 2);
        }
        const ssize_t got = m_io.Read(m_fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CFileException(CFileException::Step::Read, errno, m_strPath);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

void CFile::Close() {
    if (m_fd < 0) {
        return;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (m_io.Close(fd) != 0) {
        throw CFileException(CFileException::Step::Close, errno, m_strPath);
    }
}
