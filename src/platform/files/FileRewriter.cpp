#include "FileRewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "CFile.h"
#include "CFileException.h"

namespace {

using Step = CFileException::Step;

// Longest part of the file's own name that goes into a temporary name, so that the temporary
// name stays within the system's limit for one name.
constexpr std::size_t kMaxNameStem = 180;

struct Location {
    CString target;  // the file finally named, all links followed
    CString folder;
    CString name;
    struct stat status {};  // of the file; for a file yet to be made, the mode it is to get
    bool exists = true;
};

Location Locate(const CString& listedPath) {
    Location where;
    // A name that is not a link itself is replaced where it stands, whatever links the folders
    // on the way are: the temporary file goes to the same folder either way. Only a link as
    // the last name must be followed, or the rename would replace the link instead of its file.
    if (::lstat(listedPath.c_str(), &where.status) == 0 && !S_ISLNK(where.status.st_mode)) {
        const auto slash = listedPath.rfind('/');
        where.target = listedPath;
        where.folder = slash == CString::npos ? CString(".")
                       : slash == 0           ? CString("/")
                                              : listedPath.substr(0, slash);
        where.name = slash == CString::npos ? listedPath : listedPath.substr(slash + 1);
        return where;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(listedPath.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        throw CFileException(Step::Resolve, errno, listedPath);
    }
    where.target = resolved.get();
    const auto slash = where.target.rfind('/');
    where.folder = slash == 0 ? CString("/") : where.target.substr(0, slash);
    where.name = where.target.substr(slash + 1);
    if (::stat(where.target.c_str(), &where.status) != 0) {
        throw CFileException(Step::Resolve, errno, listedPath);
    }
    return where;
}

CString RandomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    CString suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += kAlphabet[pick(device)];
    }
    return suffix;
}

// A hidden name beside the file for one of the rewriter's own files, told apart by `suffix`.
CString NameBeside(const Location& where, std::string_view suffix) {
    return where.folder + "/." + where.name.substr(0, kMaxNameStem) + ".vantrel-" + CString(suffix);
}

// The name a file's new version has in its folder for the moment between being named and
// replacing the file. It is the same every time, so that a version left there by a run stopped
// in that moment is cleared by the next rewrite of the file instead of piling up.
CString NewVersionName(const Location& where) {
    return NameBeside(where, "new");
}

// Removes what stands at a new version's name when it is a version left behind: a plain file
// with no other name. Anything else there is not ours, stays, and leaves errno at EEXIST.
bool ClearLeftover(FileIo& io, const CString& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        errno = EEXIST;
        return false;
    }
    return io.Unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A temporary file in a given folder: closed and removed when the object goes, unless it was
// renamed into place or deliberately kept.
class TemporaryFile {
  public:
    TemporaryFile(FileIo& io, const CString& listedPath) : m_io(io), m_listedPath(listedPath) {}
    ~TemporaryFile() {
        if (m_fd >= 0) {
            m_io.Close(m_fd);
        }
        if (!m_path.empty()) {
            m_io.Unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file's new version: anonymous where the system can make one, so that it has
    // no name until right before it replaces the file; else at the new version's name.
    void CreateNewVersion(const Location& where) {
        m_fd = m_io.Open(where.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw CFileException(Step::CreateTemporary, errno, m_listedPath);
        }
        const CString name = NewVersionName(where);
        PlaceAt(name, [&] {
            m_fd = m_io.Open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            return m_fd >= 0;
        });
    }

    // Creates a copy of the file's old content under a name of its own, created exclusively,
    // so that no later run takes it for a leftover.
    void CreateSavedCopy(const Location& where) {
        for (int attempt = 0;; ++attempt) {
            m_path = NameBeside(where, RandomSuffix());
            m_fd = m_io.Open(m_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (m_fd >= 0) {
                return;
            }
            const int error = errno;
            if (error != EEXIST || attempt == 100) {
                m_path.clear();
                throw CFileException(Step::CreateTemporary, error, m_listedPath);
            }
        }
    }

    int Fd() const { return m_fd; }
    const CString& Path() const { return m_path; }

    // Gives an anonymous new version its name, right before it replaces the file.
    void Name(const Location& where) {
        if (!m_path.empty()) {
            return;
        }
        const CString name = NewVersionName(where);
        const CString handle = "/proc/self/fd/" + std::to_string(m_fd);
        PlaceAt(name, [&] { return m_io.Link(handle.c_str(), name.c_str()) == 0; });
    }

    void Close() {
        const int fd = m_fd;
        m_fd = -1;
        if (m_io.Close(fd) != 0) {
            throw CFileException(Step::Close, errno, m_listedPath);
        }
    }

    // The file now lives on under another name, or must be kept: do not remove it.
    void Release() { m_path.clear(); }

  private:
    // Puts the file at `name` by `place`, clearing a version a stopped run left there first.
    template <typename Place>
    void PlaceAt(const CString& name, Place place) {
        if (!place() && !(errno == EEXIST && ClearLeftover(m_io, name) && place())) {
            const int error = errno;
            throw CFileException(
                Step::CreateTemporary, error, m_listedPath,
                error == EEXIST ? "Имя " + name + " занято другим файлом." : CString());
        }
        m_path = name;
    }

    FileIo& m_io;
    const CString& m_listedPath;
    int m_fd = -1;
    CString m_path;
};

// Writes every byte, at the file's current position or from an offset, retrying short writes;
// a write that makes no progress is a full disk.
void WriteFully(FileIo& io, int fd, std::string_view data, const CString& listedPath,
                off_t offset = -1) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = offset < 0 ? io.Write(fd, data.data() + done, data.size() - done)
                                         : io.PWrite(fd, data.data() + done, data.size() - done,
                                                     offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            throw CFileException(Step::Write, wrote == 0 ? ENOSPC : errno, listedPath);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void FlushFolder(FileIo& io, const Location& where, const CString& listedPath) {
    const int fd = io.Open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    const int synced = io.Fsync(fd);
    const int error = errno;
    io.Close(fd);
    if (synced != 0) {
        throw CFileException(Step::Flush, error, listedPath);
    }
}

// Ownership first, since changing the owner may clear the set-user and set-group bits that the
// mode then puts back. Owner and group are set where the process may set them, the group alone
// where only that is allowed, and left as created otherwise. A file made anew keeps the owner and
// group it was created with, as any new file in its folder would.
void CopyAttributes(FileIo& io, int fd, const Location& where, const CString& listedPath) {
    const struct stat& original = where.status;
    if (where.exists && io.Fchown(fd, original.st_uid, original.st_gid) != 0) {
        io.Fchown(fd, static_cast<uid_t>(-1), original.st_gid);
    }
    if (io.Fchmod(fd, original.st_mode & 07777) != 0) {
        throw CFileException(Step::Write, errno, listedPath);
    }
}

void ReplaceByRename(const Location& where, std::string_view content, const CString& listedPath,
                     FileIo& io) {
    TemporaryFile temporary(io, listedPath);
    temporary.CreateNewVersion(where);
    WriteFully(io, temporary.Fd(), content, listedPath);
    CopyAttributes(io, temporary.Fd(), where, listedPath);
    if (io.Fdatasync(temporary.Fd()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    temporary.Name(where);
    temporary.Close();
    if (io.Rename(temporary.Path().c_str(), where.target.c_str()) != 0) {
        throw CFileException(Step::Replace, errno, listedPath);
    }
    temporary.Release();
    FlushFolder(io, where, listedPath);
}

// Writes `content` over the file itself, from its first byte, and cuts it to that length.
void OverwriteInPlace(const Location& where, std::string_view content, const CString& listedPath,
                      FileIo& io) {
    const int fd = io.Open(where.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw CFileException(Step::Write, errno, listedPath);
    }
    try {
        WriteFully(io, fd, content, listedPath, 0);
        if (io.Ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
            throw CFileException(Step::Write, errno, listedPath);
        }
        if (io.Fdatasync(fd) != 0) {
            throw CFileException(Step::Flush, errno, listedPath);
        }
    } catch (...) {
        io.Close(fd);
        throw;
    }
    if (io.Close(fd) != 0) {
        throw CFileException(Step::Close, errno, listedPath);
    }
}

void RewriteHardLinked(const Location& where, std::string_view newContent,
                       std::string_view oldContent, const CString& listedPath, FileIo& io) {
    TemporaryFile saved(io, listedPath);
    saved.CreateSavedCopy(where);
    WriteFully(io, saved.Fd(), oldContent, listedPath);
    if (io.Fdatasync(saved.Fd()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    saved.Close();
    FlushFolder(io, where, listedPath);
    try {
        OverwriteInPlace(where, newContent, listedPath, io);
    } catch (const CFileException&) {
        try {
            OverwriteInPlace(where, oldContent, listedPath, io);
        } catch (const CFileException& restoreFailure) {
            const CString savedPath = saved.Path();
            saved.Release();
            throw CFileException(Step::Restore, restoreFailure.GetOsError(), listedPath,
                                 "Прежнее содержимое сохранено в файле " + savedPath + ".");
        }
        throw;
    }
}

// The process's file-creation mask, read without changing it (setting and restoring it would race
// with any other thread creating a file).
mode_t CurrentUmask() {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> status(std::fopen("/proc/self/status", "re"),
                                                              &std::fclose);
    char line[256];
    while (status && std::fgets(line, sizeof line, status.get()) != nullptr) {
        unsigned int mask = 0;
        if (std::sscanf(line, "Umask: %o", &mask) == 1) {
            return static_cast<mode_t>(mask);
        }
    }
    return 022;
}

// Where a file that does not exist yet is to be made: its folder, all links followed, and the
// mode a newly created file gets there.
Location LocateNew(const CString& path) {
    const auto slash = path.rfind('/');
    const CString folder = slash == CString::npos ? CString(".")
                           : slash == 0           ? CString("/")
                                                  : path.substr(0, slash);
    Location where;
    where.name = slash == CString::npos ? path : path.substr(slash + 1);
    if (where.name.empty()) {
        throw CFileException(Step::Resolve, EISDIR, path);
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        throw CFileException(Step::Resolve, errno, path);
    }
    where.folder = resolved.get();
    where.target = (where.folder == "/" ? CString() : where.folder) + "/" + where.name;
    where.status.st_mode = S_IFREG | (0666 & ~CurrentUmask());
    where.exists = false;
    return where;
}

}  // namespace

void WriteWholeFile(const CString& path, std::string_view content, FileIo& io) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw CFileException(Step::Resolve, errno, path);
        }
        ReplaceByRename(LocateNew(path), content, path, io);
        return;
    }
    const Location where = Locate(path);
    if (!S_ISREG(where.status.st_mode)) {
        throw CFileException(Step::Replace, S_ISDIR(where.status.st_mode) ? EISDIR : EINVAL, path);
    }
    if (where.status.st_nlink > 1) {
        // All its names must keep seeing it, which only an in-place write with the old content
        // saved beside it gives.
        CFile file(io);
        if (!file.Open(path, CFile::Mode::Read)) {
            throw CFileException(Step::Read, file.OpenError(), path);
        }
        const CString oldContent = file.ReadAll();
        file.Close();
        RewriteHardLinked(where, content, oldContent, path, io);
    } else {
        ReplaceByRename(where, content, path, io);
    }
}

void RewriteFile(const CString& listedPath, std::string_view newContent,
                 std::string_view oldContent, FileIo& io) {
    const Location where = Locate(listedPath);
    if (where.status.st_nlink > 1) {
        RewriteHardLinked(where, newContent, oldContent, listedPath, io);
    } else {
        ReplaceByRename(where, newContent, listedPath, io);
    }
}
