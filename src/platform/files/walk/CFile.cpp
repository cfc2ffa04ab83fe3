/*
 * Holds one file open with its folder and status, supplied by OpenListedPage or through Adopt.
 * Reading, Refresh and Close work on that held descriptor, and the stored path only names the file
 * in exceptions. ReadWhole passes on the size in the held status, so after a write elsewhere
 * Refresh has to come before the next read.
 */
#include "CFile.h"

#include "CFileException.h"
#include "DescriptorPath.h"
#include "FileBytes.h"

#include <fcntl.h>
#include <cerrno>
#include <string>

bool CFile::Open(const CString& path, Mode mode, PageFolders* folders) {
    auto opened = OpenListedPage(m_io, path, mode == Mode::Read ? O_RDONLY : O_RDWR, folders);
    if (!opened) {
        m_openError = errno;
        return false;
    }
    m_file = std::move(*opened);
    m_strPath = path;
    return true;
}

bool CFile::Refresh() {
    if (m_io.Fstat(m_file.file.Get(), &m_file.status) != 0) {
        m_openError = errno;
        return false;
    }
    return true;
}

template <typename Content>
Content CFile::ReadWhole(std::size_t mostBytes) {
    Content content;
    if (const int error = ReadAtMost(m_io, m_file.file.Get(), content,
                                     static_cast<std::size_t>(m_file.status.st_size), mostBytes);
        error != 0) {
        throw CFileException(CFileException::Step::Read, error, m_strPath);
    }
    return content;
}

CString CFile::ReadAll(std::size_t mostBytes) {
    return ReadWhole<CString>(mostBytes);
}

PageBytes CFile::ReadBytes(std::size_t mostBytes) {
    return ReadWhole<PageBytes>(mostBytes);
}

void CFile::Close() {
    // Let go first, so that the folder is released even when closing the file throws.
    m_file.folder = SharedFd();
    if (!m_file.file.Close()) {
        throw CFileException(CFileException::Step::Close, errno, m_strPath);
    }
}

void CFile::EndReading() {
    // Opened through the old descriptor's number, which must therefore stay open until this
    // succeeds; if it fails, the exception leaves the old file held.
    UniqueFd again(m_io, m_io.Open(DescriptorPath(m_file.file.Get()).c_str(),
                                   O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!again) {
        throw CFileException(CFileException::Step::Read, errno, m_strPath);
    }
    if (!m_file.file.Close()) {
        throw CFileException(CFileException::Step::Close, errno, m_strPath);
    }
    m_file.file = std::move(again);
}
