#include "TemporaryFile.h"

#include "AnonymousFile.h"
#include "CFileException.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "StandardErrorNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <string>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// The name a file's new version has in its folder for the moment between being named and
// replacing the file. It is the same every time, so that a version left there by a run stopped
// in that moment is cleared by the next rewrite of the file instead of piling up.
CString NewVersionName(const Location& where) {
    return JoinPath(where.folder, OwnName(where.name, OwnFile::NewVersion));
}

// Removes what stands at a new version's name when it is a version a stopped run left: a plain
// file with no other name, which is only removed, never used. Anything else there is not ours,
// stays, and leaves errno at EEXIST.
bool ClearLeftover(FileIo& io, const Location& where, const CString& path) {
    struct stat status {};
    const bool found = where.folderFd >= 0 ? io.FstatAt(where.folderFd, NameOf(path).c_str(),
                                                        &status, AT_SYMLINK_NOFOLLOW) == 0
                                           : io.Lstat(path.c_str(), &status) == 0;
    if (!found || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        errno = EEXIST;
        return false;
    }
    const int removed = where.folderFd >= 0 ? io.UnlinkAt(where.folderFd, NameOf(path).c_str(), 0)
                                            : io.Unlink(path.c_str());
    return removed == 0 || errno == ENOENT;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
    m_fd = UniqueFd();
    if (!m_path.empty()) {
        if (m_folder >= 0) {
            // The name within the path, found without memory that a destructor could lack.
            m_io.UnlinkAt(m_folder, m_path.c_str() + (m_path.rfind('/') + 1), 0);
        } else {
            m_io.Unlink(m_path.c_str());
        }
    }
}

void TemporaryFile::CreateNewVersion(const Location& where) {
    m_folder = where.folderFd;
    m_fd = m_folder >= 0 ? MakeAnonymousFile(m_io, m_folder, O_WRONLY, 0600)
                         : MakeAnonymousFileAt(m_io, where.folder, O_WRONLY, 0600);
    if (m_fd) {
        return;
    }
    if (!AnonymousFilesUnsupported(errno)) {
        throw CFileException(Step::CreateTemporary, errno, m_listedPath);
    }
    PlaceAt(where, NewVersionName(where), [&](const CString& name) {
        constexpr int kCreate = O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
        m_fd = UniqueFd(m_io, m_folder >= 0
                                  ? m_io.OpenAt(m_folder, NameOf(name).c_str(), kCreate, 0600)
                                  : m_io.Open(name.c_str(), kCreate, 0600));
        return static_cast<bool>(m_fd);
    });
}

void TemporaryFile::CreateSavedCopy(const Location& where) {
    for (int attempt = 0;; ++attempt) {
        m_path =
            JoinPath(where.folder, OwnName(where.name, OwnFile::UniqueName, RandomOwnSuffix()));
        m_fd = UniqueFd(m_io,
                        m_io.Open(m_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (m_fd) {
            return;
        }
        const int error = errno;
        if (error != EEXIST || attempt == 100) {
            m_path.clear();
            throw CFileException(Step::CreateTemporary, error, m_listedPath);
        }
    }
}

void TemporaryFile::Name(const Location& where, int folder) {
    if (!m_path.empty()) {
        return;
    }
    PlaceAt(where, NewVersionName(where),
            [&](const CString& name) { return LinkTo(folder, NameOf(name)); });
}

bool TemporaryFile::LinkTo(int folder, const CString& name) {
    return m_io.LinkAt(m_fd.Get(), folder, name.c_str()) == 0;
}

void TemporaryFile::Close() {
    if (!m_fd.Close()) {
        throw CFileException(Step::Close, errno, m_listedPath);
    }
}

template <typename Place>
void TemporaryFile::PlaceAt(const Location& where, const CString& name, Place place) {
    // The name is taken before the file is put there, so that whatever fails from the moment it
    // is there, memory included, the destructor removes it.
    m_path = name;
    if (place(name) || (errno == EEXIST && ClearLeftover(m_io, where, name) && place(name))) {
        return;
    }
    if (errno == EEXIST) {
        // Something not ours holds the fixed name: it stays as it is, named for whoever looks,
        // and the version takes a name no file has.
        NoteOnStandardError("Имя " + name +
                            " занято не файлом этой программы; он оставлен как "
                            "есть, новая версия файла " +
                            m_listedPath + " записана под другим именем.");
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path =
                JoinPath(where.folder, OwnName(where.name, OwnFile::UniqueName, RandomOwnSuffix()));
            if (place(m_path)) {
                return;
            }
            if (errno != EEXIST) {
                break;
            }
        }
    }
    const int error = errno;
    m_path.clear();  // nothing of ours is there
    throw CFileException(Step::CreateTemporary, error, m_listedPath);
}

}  // namespace rewriting
