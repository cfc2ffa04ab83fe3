#include "BackupStore.h"

#include "BackupFolderTexts.h"
#include "BackupManifest.h"
#include "CFile.h"
#include "CFileException.h"
#include "CheckedFile.h"
#include "DirectoryReader.h"
#include "FileBytes.h"
#include "FileErrorText.h"
#include "KernelCopy.h"
#include "NewFileAtName.h"
#include "OpenFilePath.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "PrivateFolder.h"
#include "Sha256.h"
#include "Walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Step = CFileException::Step;

// How much of a saved content is hashed at a time.
constexpr std::size_t kHashPiece = std::size_t{1} << 20;

// The names in the folder open as `fd` with the kind of each, a link not followed: a backup
// holds no links. 0, or the error number that stopped the reading.
int ListKinds(FileIo& io, const CString& path, int fd,
              std::vector<std::pair<CString, struct stat>>& kinds) {
    DirectoryReader reader;
    std::vector<CString> names;
    if (const int error = reader.List(path, fd, names); error != 0) {
        return error;
    }
    for (const CString& name : names) {
        struct stat status {};
        if (io.FstatAt(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
        kinds.emplace_back(name, status);
    }
    return 0;
}

// Whether a folder of saved contents holds nothing but saved contents, and the temporary files
// an interrupted save may leave.
bool HoldsOnlyContents(FileIo& io, const CString& path, int fd) {
    std::vector<std::pair<CString, struct stat>> kinds;
    if (ListKinds(io, path, fd, kinds) != 0) {
        return false;
    }
    for (const auto& [name, status] : kinds) {
        if (!(IsContentName(name) || rewriting::IsOwnFileName(name)) || !S_ISREG(status.st_mode)) {
            return false;
        }
    }
    return true;
}

// Opens the content folder, made when missing, only the running user let in.
UniqueFd OpenContents(FileIo& io, int folder, const CString& path, CString& error) {
    const bool made = io.MkdirAt(folder, kBackupContentFolder.data(), 0700) == 0;
    if (!made && errno != EEXIST) {
        error = "не удаётся создать папку " + path + ": " + CauseText(errno);
        return UniqueFd();
    }
    UniqueFd contents(io, io.OpenAt(folder, kBackupContentFolder.data(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    int failed = !contents || io.Fstat(contents.Get(), &status) != 0 ? errno : 0;
    if (failed == 0 && made) {
        failed = io.Fchmod(contents.Get(), 0700) != 0 ? errno
                                                      : DropInheritedAcl(io, contents.Get(), true);
    }
    if (failed != 0) {
        error = "не удаётся открыть папку " + path + ": " + CauseText(failed);
        return UniqueFd();
    }
    if (!made && PrivateFolderFaultOf(status) != PrivateFolderFault::None) {
        error =
            "папка " + path + " не годится для резервной копии: " + PrivateFolderFaultText(status);
        return UniqueFd();
    }
    return contents;
}

// Whether an existing folder may take a backup: empty, or holding an earlier one of the running
// user's, whose manifest is then opened for appending. `error` names what stands in the way.
bool MayHoldBackup(FileIo& io, const CString& folder, int fd, UniqueFd& manifest, CString& error) {
    std::vector<std::pair<CString, struct stat>> kinds;
    if (const int failed = ListKinds(io, folder, fd, kinds); failed != 0) {
        error = "не удаётся прочитать папку " + folder + ": " + CauseText(failed);
        return false;
    }
    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    bool hasContent = false;
    for (const auto& [name, status] : kinds) {
        if (name == kBackupManifestName && S_ISREG(status.st_mode)) {
            continue;
        }
        // A manifest a stopped run was making, not yet at its name: in a folder nobody else
        // may write, it can only be ours, and it goes.
        if (rewriting::IsOwnFileName(name) && S_ISREG(status.st_mode)) {
            if (io.UnlinkAt(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
                error = "не удаётся удалить " + JoinPath(folder, name) + ": " + CauseText(errno);
                return false;
            }
            continue;
        }
        if (name == kBackupContentFolder && S_ISDIR(status.st_mode)) {
            const UniqueFd contents(
                io, io.OpenAt(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            hasContent = contents && HoldsOnlyContents(io, JoinPath(folder, name), contents.Get());
            if (hasContent) {
                continue;
            }
        }
        error = "в папке " + folder + " есть посторонний файл или папка «" + name +
                "»: резервная копия кладётся только в пустую папку или в папку с прежней "
                "резервной копией";
        return false;
    }
    manifest = OpenOwnPrivateFile(io, fd, CString(kBackupManifestName), O_RDWR | O_APPEND);
    if (!manifest) {
        if (errno == ENOENT && !hasContent) {
            return true;  // an empty folder
        }
        error = errno == ENOENT
                    ? "в папке " + folder + " нет файла " + CString(kBackupManifestName) +
                          ": это не резервная копия vantrel-batch"
                : errno == EPERM
                    ? "файл " + manifestPath +
                          " — не ваш или открыт для записи другим: это не ваша резервная копия"
                    : "не удаётся открыть " + manifestPath + ": " + CauseText(errno);
        return false;
    }
    // Only its first line tells what it is; the rest, however long, is not read.
    CString bytes;
    const std::size_t header = kBackupManifestHeader.size();
    if (const int failed = ReadAll(io, manifest.Get(), bytes, header, header); failed != 0) {
        error = "не удаётся прочитать " + manifestPath + ": " + CauseText(failed);
        return false;
    }
    // A manifest is made whole with its first line, so an empty one is none of ours.
    if (!bytes.starts_with(kBackupManifestHeader)) {
        error = "файл " + manifestPath + " — не опись резервной копии vantrel-batch";
        return false;
    }
    return true;
}

// Gives a file of the backup's its mode, 0600, and nothing more, whatever the creation mask or
// a default ACL above gave it.
void MakePrivate(FileIo& io, int fd, const CString& path) {
    if (io.Fchmod(fd, 0600) != 0) {
        throw CFileException(Step::Write, errno, path);
    }
    if (const int error = DropInheritedAcl(io, fd, false); error != 0) {
        throw CFileException(Step::Write, error, path);
    }
}

// Makes the manifest, its first line in it from the start.
UniqueFd CreateManifest(FileIo& io, int folder, const CString& folderPath,
                        const CString& manifestPath, FolderFlushWarnings& warnings) {
    const auto flushed = PutNewFileAtName(
        io, folder, CString(kBackupManifestName), kBackupManifestHeader, 0600,
        [&](int fd) {
            MakePrivate(io, fd, manifestPath);
            return true;
        },
        [] {}, manifestPath);
    warnings.Took(*flushed, io, folder, folderPath);
    UniqueFd manifest =
        OpenOwnPrivateFile(io, folder, CString(kBackupManifestName), O_WRONLY | O_APPEND);
    if (!manifest) {
        throw CFileException(Step::Write, errno, manifestPath);
    }
    return manifest;
}

// Appends a record to the manifest and flushes it, so that it lasts before the rewrite it tells
// of is made.
void AppendFlushed(FileIo& io, int manifest, std::string_view text, const CString& manifestPath) {
    if (const int error = WriteAll(io, manifest, text); error != 0) {
        throw CFileException(Step::Write, error, manifestPath);
    }
    if (io.Fdatasync(manifest) != 0) {
        throw CFileException(Step::Flush, errno, manifestPath);
    }
}

}  // namespace

std::unique_ptr<BackupStore> BackupStore::Open(const CString& folder, FileIo& io, CString& error,
                                               std::function<void(std::string_view)> tellWarning) {
    FolderFlushWarnings warnings(std::move(tellWarning));
    struct stat status {};
    const bool existed = io.Stat(folder.c_str(), &status) == 0;
    if (existed && !S_ISDIR(status.st_mode)) {
        error = folder + " — не папка; резервной копии нужна папка";
        return nullptr;
    }
    auto walked = Walk(io, folder, {Links::ThroughPrivateFolders, WalkEnd::Folder, O_RDONLY, true});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        error = BackupFolderRefusal(*failure, folder);
        return nullptr;
    }
    UniqueFd folderFd = std::move(std::get<CheckedFile>(walked).file);
    UniqueFd manifest;
    if (existed && !MayHoldBackup(io, folder, folderFd.Get(), manifest, error)) {
        return nullptr;
    }
    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    UniqueFd contents;
    try {
        if (!manifest) {
            manifest = CreateManifest(io, folderFd.Get(), folder, manifestPath, warnings);
        }
        contents = OpenContents(io, folderFd.Get(), JoinPath(folder, kBackupContentFolder), error);
        if (!contents) {
            return nullptr;
        }
        // The manifest's and the content folder's names must last as the records do.
        const FolderFlush flushed = FlushFolder(io, folderFd.Get());
        if (flushed == FolderFlush::Failed) {
            throw CFileException(Step::Flush, errno, folder);
        }
        warnings.Took(flushed, io, folderFd.Get(), folder);
    } catch (const CFileException& failure) {
        error = FileErrorText(failure.Error());
        return nullptr;
    }
    return std::unique_ptr<BackupStore>(
        new BackupStore(folder, io, std::move(contents), std::move(manifest), std::move(warnings)));
}

bool BackupStore::HoldsContent(const CString& hash) {
    const UniqueFd saved = OpenOwnPrivateFile(m_io, m_contents.Get(), hash, O_RDONLY);
    if (!saved) {
        return false;
    }
    // A piece at a time: a saved page may be larger than a run holds.
    Sha256 digest;
    CString piece;
    for (;;) {
        if (ReadAll(m_io, saved.Get(), piece, kHashPiece, kHashPiece) != 0) {
            return false;
        }
        if (piece.empty()) {
            return digest.FinishHex() == hash;
        }
        digest.Update(piece);
    }
}

void BackupStore::SaveContent(const CString& hash, std::string_view content) {
    const CString path = JoinPath(JoinPath(m_folder, kBackupContentFolder), hash);
    const auto flushed = PutNewFileAtName(
        m_io, m_contents.Get(), hash, content, 0600,
        [&](int fd) {
            MakePrivate(m_io, fd, path);
            return true;
        },
        [] {}, path);
    m_warnings.Took(*flushed, m_io, m_contents.Get(), JoinPath(m_folder, kBackupContentFolder));
}

void BackupStore::SaveContentOf(const CString& hash, int page) {
    const CString path = JoinPath(JoinPath(m_folder, kBackupContentFolder), hash);
    const auto flushed = PutNewFileAtName(
        m_io, m_contents.Get(), hash, {}, 0600,
        [&](int fd) {
            rewriting::CopyOfPage(m_io, page, path).WriteTo(fd);
            MakePrivate(m_io, fd, path);
            return true;
        },
        [] {}, path);
    m_warnings.Took(*flushed, m_io, m_contents.Get(), JoinPath(m_folder, kBackupContentFolder));
}

void BackupStore::Keep(const CString& listedPath, const CheckedFile& page,
                       std::string_view oldContent, std::string_view newContent,
                       rewriting::Prerequisites* prerequisites) {
    BackupRecord record;
    record.listedPath = listedPath;
    record.oldHash = Sha256::Hex(oldContent);
    record.newHash = Sha256::Hex(newContent);
    Record(record, page, prerequisites, [&] { SaveContent(record.oldHash, oldContent); });
}

void BackupStore::KeepStreamed(const CString& listedPath, const CheckedFile& page,
                               const CString& oldHash, const CString& newHash,
                               rewriting::Prerequisites& prerequisites) {
    BackupRecord record;
    record.listedPath = listedPath;
    record.oldHash = oldHash;
    record.newHash = newHash;
    Record(record, page, &prerequisites, [&] { SaveContentOf(record.oldHash, page.file.Get()); });
}

void BackupStore::Record(BackupRecord& record, const CheckedFile& page,
                         rewriting::Prerequisites* prerequisites,
                         const std::function<void()>& saveOld) {
    const auto written = PathOfOpenFile(m_io, page.file.Get());
    if (!written) {
        throw CFileException(Step::Resolve, errno, record.listedPath);
    }
    record.writtenPath = *written;
    record.permissions = page.status.st_mode & 07777;

    // The same old content, from another file or an earlier run, is saved once.
    const CString saved = JoinPath(JoinPath(m_folder, kBackupContentFolder), record.oldHash);
    const CString manifestPath = JoinPath(m_folder, kBackupManifestName);
    // One there from an earlier run counts only if it is the user's own and whole; anything
    // else at its name is replaced, never written through.
    struct stat savedStatus {};
    const bool exists = m_io.FstatAt(m_contents.Get(), record.oldHash.c_str(), &savedStatus,
                                     AT_SYMLINK_NOFOLLOW) == 0;
    const bool savedBefore = exists && HoldsContent(record.oldHash);
    if (prerequisites == nullptr) {
        if (!savedBefore) {
            saveOld();
        }
        AppendFlushed(m_io, m_manifest.Get(), FormatBackupRecord(record), manifestPath);
        return;
    }
    if (!savedBefore && !m_asked.contains(saved)) {
        if (!exists) {
            prerequisites->copiesOfOldContent.push_back(saved);
            m_asked.insert(saved);
        } else {
            saveOld();  // a stub of an earlier run, replaced now
        }
    }
    if (const int error = WriteAll(m_io, m_manifest.Get(), FormatBackupRecord(record));
        error != 0) {
        throw CFileException(Step::Write, error, manifestPath);
    }
    prerequisites->records.push_back({m_manifest.Get(), manifestPath});
}
