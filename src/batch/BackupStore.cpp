#include "BackupStore.h"

#include "BackupManifest.h"
#include "CFile.h"
#include "CFileException.h"
#include "DirectoryReader.h"
#include "ErrorTexts.h"
#include "FileBytes.h"
#include "FileRewriter.h"
#include "PathNames.h"
#include "Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

using Step = CFileException::Step;

// Makes a folder and any folders above it that are missing; 0 or the error number.
int MakeFolders(FileIo& io, const CString& folder) {
    if (io.Mkdir(folder.c_str(), 0777) == 0) {
        return 0;
    }
    int error = errno;
    if (error == ENOENT && FolderOf(folder) != folder) {
        error = MakeFolders(io, FolderOf(folder));
        if (error == 0 && io.Mkdir(folder.c_str(), 0777) != 0) {
            error = errno;
        }
    }
    struct stat status {};
    return error == EEXIST && io.Stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
               ? 0
               : error;
}

// The names in a folder with the kind of each, a link not followed: a backup holds no links.
// 0, or the error number that stopped the reading.
int ListKinds(FileIo& io, const CString& folder, std::vector<std::pair<CString, mode_t>>& kinds) {
    DirectoryReader reader;
    std::vector<CString> names;
    if (const int error = reader.List(folder, names); error != 0) {
        return error;
    }
    for (const CString& name : names) {
        struct stat status {};
        if (io.Lstat(JoinPath(folder, name).c_str(), &status) != 0) {
            return errno;
        }
        kinds.emplace_back(name, status.st_mode & S_IFMT);
    }
    return 0;
}

// Whether a folder of saved contents holds nothing but saved contents, and the temporary files
// an interrupted save may leave.
bool HoldsOnlyContents(FileIo& io, const CString& folder) {
    std::vector<std::pair<CString, mode_t>> kinds;
    if (ListKinds(io, folder, kinds) != 0) {
        return false;
    }
    for (const auto& [name, kind] : kinds) {
        const bool temporary = name.starts_with('.') && name.find(".vantrel-") != CString::npos;
        if (!(IsContentName(name) || temporary) || kind != S_IFREG) {
            return false;
        }
    }
    return true;
}

// Whether an existing folder may take a backup: empty, or holding an earlier one. `error` names
// what stands in the way.
bool MayHoldBackup(FileIo& io, const CString& folder, CString& error) {
    std::vector<std::pair<CString, mode_t>> kinds;
    if (const int failed = ListKinds(io, folder, kinds); failed != 0) {
        error = "не удаётся прочитать папку " + folder + ": " + CauseText(failed);
        return false;
    }
    bool hasManifest = false;
    bool hasContent = false;
    for (const auto& [name, kind] : kinds) {
        if (name == kBackupManifestName && kind == S_IFREG) {
            hasManifest = true;
        } else if (name == kBackupContentFolder && kind == S_IFDIR &&
                   HoldsOnlyContents(io, JoinPath(folder, name))) {
            hasContent = true;
        } else {
            error = "в папке " + folder + " есть посторонний файл или папка «" + name +
                    "»: резервная копия кладётся только в пустую папку или в папку с прежней "
                    "резервной копией";
            return false;
        }
    }
    if (hasContent && !hasManifest) {
        error = "в папке " + folder + " нет файла " + CString(kBackupManifestName) +
                ": это не резервная копия vantrel-batch";
        return false;
    }
    if (hasManifest) {
        const CString manifestPath = JoinPath(folder, kBackupManifestName);
        CFile manifest(io);
        if (!manifest.Open(manifestPath, CFile::Mode::Read)) {
            error = "не удаётся открыть " + manifestPath + ": " + CauseText(manifest.OpenError());
            return false;
        }
        const CString bytes = manifest.ReadAll();
        // An empty manifest is one whose first line a killed run never wrote.
        if (!bytes.empty() && !bytes.starts_with(kBackupManifestHeader)) {
            error = "файл " + manifestPath + " — не опись резервной копии vantrel-batch";
            return false;
        }
    }
    return true;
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

std::unique_ptr<BackupStore> BackupStore::Open(const CString& folder, FileIo& io, CString& error) {
    struct stat status {};
    if (io.Stat(folder.c_str(), &status) != 0) {
        const int failed = errno == ENOENT ? MakeFolders(io, folder) : errno;
        if (failed != 0) {
            error = "не удаётся создать папку резервной копии " + folder + ": " + CauseText(failed);
            return nullptr;
        }
    } else if (!S_ISDIR(status.st_mode)) {
        error = folder + " — не папка; резервной копии нужна папка";
        return nullptr;
    } else if (!MayHoldBackup(io, folder, error)) {
        return nullptr;
    }

    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    UniqueFd manifest(
        io, io.Open(manifestPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!manifest) {
        error = "не удаётся открыть " + manifestPath + ": " + CauseText(errno);
        return nullptr;
    }
    try {
        struct stat written {};
        if (io.Fstat(manifest.Get(), &written) == 0 && written.st_size == 0) {
            AppendFlushed(io, manifest.Get(), kBackupManifestHeader, manifestPath);
        }
        // The saved contents are the pages' own, some perhaps private: only the owner goes in.
        const CString contents = JoinPath(folder, kBackupContentFolder);
        if (io.Mkdir(contents.c_str(), 0700) != 0 && errno != EEXIST) {
            throw CFileException(Step::CreateTemporary, errno, contents);
        }
        // The manifest's and the content folder's names must last as the records do.
        const UniqueFd fd(io, io.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd || io.Fsync(fd.Get()) != 0) {
            throw CFileException(Step::Flush, errno, folder);
        }
    } catch (const CFileException& failure) {
        error = failure.GetErrorMessage();
        return nullptr;
    }
    return std::unique_ptr<BackupStore>(new BackupStore(folder, io, std::move(manifest)));
}

void BackupStore::Keep(const CString& listedPath, std::string_view oldContent,
                       std::string_view newContent, rewriting::Prerequisites* prerequisites) {
    BackupRecord record;
    record.listedPath = listedPath;
    const auto resolved = m_io.RealPath(listedPath.c_str());
    struct stat status {};
    if (!resolved || m_io.Stat(resolved->c_str(), &status) != 0) {
        throw CFileException(Step::Resolve, errno, listedPath);
    }
    record.writtenPath = *resolved;
    record.permissions = status.st_mode & 07777;
    record.oldHash = Sha256::Hex(oldContent);
    record.newHash = Sha256::Hex(newContent);

    // The same old content, from another file or an earlier run, is saved once.
    const CString saved = JoinPath(JoinPath(m_folder, kBackupContentFolder), record.oldHash);
    const CString manifestPath = JoinPath(m_folder, kBackupManifestName);
    struct stat savedStatus {};
    const bool exists = m_io.Stat(saved.c_str(), &savedStatus) == 0;
    const bool savedBefore =
        exists && static_cast<std::size_t>(savedStatus.st_size) == oldContent.size();
    if (prerequisites == nullptr) {
        if (!savedBefore) {
            WriteWholeFile(saved, oldContent, m_io);
        }
        AppendFlushed(m_io, m_manifest.Get(), FormatBackupRecord(record), manifestPath);
        return;
    }
    if (!savedBefore && !m_asked.contains(saved)) {
        if (!exists) {
            prerequisites->copiesOfOldContent.push_back(saved);
            m_asked.insert(saved);
        } else {
            WriteWholeFile(saved, oldContent, m_io);  // a stub of an earlier run, replaced now
        }
    }
    if (const int error = WriteAll(m_io, m_manifest.Get(), FormatBackupRecord(record));
        error != 0) {
        throw CFileException(Step::Write, error, manifestPath);
    }
    prerequisites->records.push_back({m_manifest.Get(), manifestPath});
}
