#include "RewriteJournal.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "Sha256.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <string>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// The extended attribute of the saved copy that holds the SHA-256 of the content being written.
constexpr const char* kNewContentHash = "user.vantrel.new-sha256";
constexpr std::size_t kHashLength = 64;

CString SavedCopyName(const Location& where) {
    return JoinPath(where.folder, OwnName(where.name, OwnFile::SavedCopy));
}

// Clears what stands at `path` when it is a copy a run died while writing: a plain file with
// no other name. Raises an error when something else is there.
void ClearUnfinished(FileIo& io, const CString& path, const CString& listedPath) {
    struct stat status {};
    if (io.Lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw CFileException(Step::CreateTemporary, errno, listedPath);
        }
        return;
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        throw CFileException(Step::CreateTemporary, EEXIST, listedPath,
                             "Имя " + path + " занято другим файлом.");
    }
    if (io.Unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw CFileException(Step::CreateTemporary, errno, listedPath);
    }
}

}  // namespace

RewriteJournal::RewriteJournal(FileIo& io, const Location& where, const CString& listedPath)
    : m_io(io), m_where(where), m_listedPath(listedPath), m_path(SavedCopyName(where)) {}

RewriteJournal::~RewriteJournal() {
    if (!m_unfinished.empty()) {
        m_io.Unlink(m_unfinished.c_str());
    }
    if (m_saved) {
        m_io.Unlink(m_path.c_str());
    }
}

void RewriteJournal::Save(std::string_view oldContent, std::string_view newContent) {
    // A copy a run died with is recovered before any rewrite; whatever else is there stays.
    struct stat status {};
    if (m_io.Lstat(m_path.c_str(), &status) == 0) {
        throw CFileException(Step::CreateTemporary, EEXIST, m_listedPath,
                             "Имя " + m_path + " занято другим файлом.");
    }
    if (errno != ENOENT) {
        throw CFileException(Step::CreateTemporary, errno, m_listedPath);
    }
    // Anonymous where the system can make one, so that a run dying before the copy is whole
    // leaves nothing; else under a name of its own, which the next copy made clears.
    const CString unfinished =
        JoinPath(m_where.folder, OwnName(m_where.name, OwnFile::SavedCopyPart));
    ClearUnfinished(m_io, unfinished, m_listedPath);
    // The copy takes its name through the folder flushed afterwards.
    const UniqueFd folder = OpenFolder(m_io, m_where, m_listedPath);
    UniqueFd fd(m_io, m_io.Open(m_where.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw CFileException(Step::CreateTemporary, errno, m_listedPath);
        }
        fd = UniqueFd(m_io, m_io.Open(unfinished.c_str(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            throw CFileException(Step::CreateTemporary, errno, m_listedPath);
        }
        m_unfinished = unfinished;
    }
    if (const int error = WriteAll(m_io, fd.Get(), oldContent); error != 0) {
        throw CFileException(Step::Write, error, m_listedPath);
    }
    // Without the mark the copy still undoes a rewrite cut off; it only cannot tell one that
    // had finished, which it then undoes too, for the run to do again.
    const CString hash = Sha256::Hex(newContent);
    if (m_io.SetXattr(fd.Get(), kNewContentHash, hash.data(), hash.size()) != 0 &&
        errno != ENOTSUP && errno != EPERM) {
        throw CFileException(Step::Write, errno, m_listedPath);
    }
    // The whole inode, the mark with the content, must last before the copy takes its name.
    if (m_io.Fsync(fd.Get()) != 0) {
        throw CFileException(Step::Flush, errno, m_listedPath);
    }
    if (m_unfinished.empty()) {
        if (m_io.LinkAt(fd.Get(), folder.Get(), NameOf(m_path).c_str()) != 0) {
            throw CFileException(Step::CreateTemporary, errno, m_listedPath);
        }
        m_saved = true;
    }
    if (!fd.Close()) {
        throw CFileException(Step::Close, errno, m_listedPath);
    }
    if (!m_unfinished.empty()) {
        if (m_io.RenameAt(folder.Get(), NameOf(m_unfinished).c_str(), NameOf(m_path).c_str()) !=
            0) {
            throw CFileException(Step::CreateTemporary, errno, m_listedPath);
        }
        m_unfinished.clear();
        m_saved = true;
    }
    if (m_io.Fsync(folder.Get()) != 0 && !FolderFlushUnsupported(errno)) {
        throw CFileException(Step::Flush, errno, m_listedPath);
    }
}

bool RewriteJournal::Remove() {
    m_saved = false;
    if (m_io.Unlink(m_path.c_str()) != 0) {
        return false;
    }
    try {
        FlushFolder(m_io, m_where, m_listedPath);
    } catch (const CFileException&) {
        // The name may come back after a crash; the next run then finds the file whole and
        // removes it again.
    }
    return true;
}

std::optional<RewriteJournal::Found> RewriteJournal::Find() {
    struct stat status {};
    if (m_io.Lstat(m_path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw CFileException(Step::Restore, errno, m_listedPath);
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return std::nullopt;  // not a copy of ours: saving one there will say so
    }
    const UniqueFd fd(m_io, m_io.Open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Found found;
    if (!fd) {
        throw CFileException(Step::Restore, errno, m_listedPath,
                             "Не читается файл " + m_path + ".");
    }
    if (const int error =
            ReadAll(m_io, fd.Get(), found.oldContent, static_cast<std::size_t>(status.st_size));
        error != 0) {
        throw CFileException(Step::Restore, error, m_listedPath,
                             "Не читается файл " + m_path + ".");
    }
    CString hash(kHashLength, '\0');
    if (m_io.GetXattr(m_path.c_str(), kNewContentHash, hash.data(), hash.size()) ==
        static_cast<ssize_t>(kHashLength)) {
        found.newContentHash = hash;
    }
    return found;
}

}  // namespace rewriting
