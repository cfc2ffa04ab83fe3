/*
 * Lets a dry run read back content it never wrote. The constructor works out which regular files
 * are named more than once, Pretend records content for those alone, and a later Open without
 * O_CREAT answers with an in-memory descriptor holding it. Files are keyed by device and inode, so
 * two names of one file share an entry.
 */
#include "PreviewIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

PreviewIo::PreviewIo(const std::vector<CString>& paths, FileIo& inner) : m_inner(inner) {
    std::set<Identity> seen;
    for (const CString& path : paths) {
        struct stat status {};
        // insert reports false for an identity already seen: for paths a, b, a only the third call
        // marks a file.
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            !seen.insert({status.st_dev, status.st_ino}).second) {
            m_repeated.insert({status.st_dev, status.st_ino});
        }
    }
}

void PreviewIo::Pretend(const CString& path, std::string_view content) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && m_repeated.contains({status.st_dev, status.st_ino})) {
        m_contents[{status.st_dev, status.st_ino}] = CString(content);
    }
}

int PreviewIo::Open(const char* path, int flags, mode_t mode) {
    struct stat status {};
    const auto pretended = (flags & O_CREAT) == 0 && ::stat(path, &status) == 0
                               ? m_contents.find({status.st_dev, status.st_ino})
                               : m_contents.end();
    if (pretended == m_contents.end()) {
        return m_inner.Open(path, flags, mode);
    }
    // A file in memory with the would-be content and the real file's permission bits, which the
    // pass checks as it checks the file's own.
    const int fd = ::memfd_create("vantrel-preview", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const CString& content = pretended->second;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write of zero bytes sets no errno, so ENOSPC stands in; the cause is saved because
            // close may change errno.
            const int cause = wrote == 0 ? ENOSPC : errno;
            ::close(fd);
            errno = cause;
            return -1;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The writes left the offset at the end, where a reader would find nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::fchmod(fd, status.st_mode & 07777) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}
