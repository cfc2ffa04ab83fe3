#include "RewriteJournal.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "FolderFlush.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "Sha256.h"
#include "StagedFile.h"
#include "UniqueFd.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <string>

namespace rewriting {

namespace {

using Step = CFileException::Step;
using Detail = CFileException::Detail;

// The extended attribute of the saved copy that holds the SHA-256 of the content being written.
constexpr const char* kNewContentHash = "user.vantrel.new-sha256";
constexpr std::size_t kHashLength = 64;

}  // namespace

CString PageRecord(const struct stat& page, std::string_view content) {
    return std::to_string(page.st_ino) + " " + Sha256::Hex(content);
}

RewriteJournal::RewriteJournal(FileIo& io, const Location& where, const CString& listedPath)
    : m_io(io),
      m_where(where),
      m_listedPath(listedPath),
      m_path(JoinPath(where.folder, OwnName(where.name, OwnFile::SavedCopy))),
      m_savedName(NameOf(m_path)) {}

RewriteJournal::~RewriteJournal() {
    if (m_saved) {
        m_io.UnlinkAt(m_where.folderFd, m_savedName.c_str(), 0);
    }
}

void RewriteJournal::Save(std::string_view oldContent, std::string_view newContent) {
    // A copy a run died with is recovered before any rewrite; whatever else is there stays.
    const CString& savedName = m_savedName;
    struct stat status {};
    if (m_io.FstatAt(m_where.folderFd, savedName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        throw CFileException(Step::CreateTemporary, EEXIST, m_listedPath,
                             Detail::NameTakenByAnother, m_path);
    }
    if (errno != ENOENT) {
        throw CFileException(Step::CreateTemporary, errno, m_listedPath);
    }
    // The copy takes its name through the folder flushed afterwards. It is made with no name
    // where the system can make one, so that a run dying before it is whole leaves nothing;
    // else under a fixed name of its own, which the next copy made clears.
    const UniqueFd folder = OpenFolder(m_io, m_where, m_listedPath);
    StagedFile copy(m_io, m_where, OwnFile::SavedCopyPart, m_listedPath);
    const auto raise = [&](Step step, int error) { RaiseOnError(step, error, m_listedPath); };
    raise(Step::CreateTemporary, copy.ClearFixedName());
    raise(Step::CreateTemporary, copy.Make(0600));
    raise(Step::Write, WriteAll(m_io, copy.Fd(), oldContent));
    // Without the marks the copy still undoes a rewrite cut off; it only cannot tell one that
    // had finished, which it then undoes too, for the run to do again.
    const CString hash = Sha256::Hex(newContent);
    const CString record = PageRecord(m_where.status, oldContent);
    if ((m_io.SetXattr(copy.Fd(), kNewContentHash, hash.data(), hash.size()) != 0 ||
         m_io.SetXattr(copy.Fd(), kPageRecord, record.data(), record.size()) != 0) &&
        errno != ENOTSUP && errno != EPERM) {
        raise(Step::Write, errno);
    }
    // The whole inode, the marks with the content, must last before the copy takes its name.
    raise(Step::Flush, copy.Flush());
    if (!copy.HasName()) {
        raise(Step::CreateTemporary, copy.LinkAt(savedName));
        m_saved = true;
        raise(Step::Close, copy.Close());
    } else {
        raise(Step::Close, copy.Close());
        raise(Step::CreateTemporary, copy.RenameOver(savedName));
        m_saved = true;
    }
    if (FlushFolder(m_io, folder.Get()) == FolderFlush::Failed) {
        throw CFileException(Step::Flush, errno, m_listedPath);
    }
}

bool RewriteJournal::Remove() {
    m_saved = false;
    if (m_io.UnlinkAt(m_where.folderFd, m_savedName.c_str(), 0) != 0) {
        return false;
    }
    // The name may come back after a crash; the next run then finds the file whole and
    // removes it again.
    m_io.Fsync(m_where.folderFd);
    return true;
}

std::optional<RewriteJournal::Found> RewriteJournal::Find(std::size_t mostBytes) {
    const UniqueFd fd(m_io, m_io.OpenAt(m_where.folderFd, m_savedName.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        return std::nullopt;
    }
    struct stat status {};
    if (!fd && errno != ELOOP && errno != ENXIO) {
        throw CFileException(Step::Restore, errno, m_listedPath, Detail::SavedCopyUnreadable,
                             m_path);
    }
    if (fd && m_io.Fstat(fd.Get(), &status) != 0) {
        throw CFileException(Step::Restore, errno, m_listedPath, Detail::SavedCopyUnreadable,
                             m_path);
    }
    // Only a copy the running user made for this very page, that nobody else could have changed:
    // the user's own, and writable by nobody else, so that its record is the user's too.
    // The tool saves no page larger than it holds whole: a larger copy is none of its own.
    bool trusted = fd && IsOwnPrivateFile(status) && status.st_dev == m_where.status.st_dev &&
                   static_cast<std::uint64_t>(status.st_size) <= mostBytes;
    Found found;
    if (trusted) {
        const int read = ReadAtMost(m_io, fd.Get(), found.oldContent,
                                    static_cast<std::size_t>(status.st_size), mostBytes);
        if (read != 0 && read != EFBIG) {
            throw CFileException(Step::Restore, read, m_listedPath, Detail::SavedCopyUnreadable,
                                 m_path);
        }
        // The record ties the copy to this page and to its content: a copy of another page's,
        // renamed here by whoever may write the folder, or one without a record, is not used.
        // Where the file system keeps no records, only a folder nobody else may change holds
        // no such copy.
        CString record(256, '\0');
        const ssize_t length = m_io.GetXattrFd(fd.Get(), kPageRecord, record.data(), record.size());
        if (read == EFBIG) {
            trusted = false;
        } else if (length >= 0) {
            record.resize(static_cast<std::size_t>(length));
            trusted = record == PageRecord(m_where.status, found.oldContent);
        } else {
            struct stat folder {};
            trusted = errno == ENOTSUP && m_io.Fstat(m_where.folderFd, &folder) == 0 &&
                      !OthersMayWrite(folder);
        }
    }
    if (!trusted) {
        m_io.Note({FileNote::Kind::SavedCopyNotOurs, m_path, m_listedPath});
        throw CFileException(Step::Restore, ENOTRECOVERABLE, m_listedPath);
    }
    CString hash(kHashLength, '\0');
    if (m_io.GetXattrFd(fd.Get(), kNewContentHash, hash.data(), hash.size()) ==
        static_cast<ssize_t>(kHashLength)) {
        found.newContentHash = hash;
    }
    return found;
}

}  // namespace rewriting
