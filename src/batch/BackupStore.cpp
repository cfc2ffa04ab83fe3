#include "BackupStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "BackupManifest.h"
#include "CFile.h"
#include "CFileException.h"
#include "ErrorTexts.h"
#include "FileRewriter.h"
#include "Sha256.h"

namespace {

using Step = CFileException::Step;

CString Join(const CString& folder, std::string_view name) {
    return folder + (folder.ends_with('/') ? "" : "/") + CString(name);
}

namespace fs = std::filesystem;

// The kind of an entry itself, a link not followed: a backup holds no links.
fs::file_type KindOf(const fs::directory_entry& entry, std::error_code& failed) {
    return entry.symlink_status(failed).type();
}

// Whether a folder of saved contents holds nothing but saved contents, and the temporary files
// an interrupted save may leave.
bool HoldsOnlyContents(const CString& folder) {
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed); !failed && it != fs::directory_iterator();
         it.increment(failed)) {
        const CString name = it->path().filename().string();
        const bool temporary = name.starts_with('.') && name.find(".vantrel-") != CString::npos;
        if (!(IsContentName(name) || temporary) || KindOf(*it, failed) != fs::file_type::regular) {
            return false;
        }
    }
    return !failed;
}

// Whether an existing folder may take a backup: empty, or holding an earlier one. `error` names
// what stands in the way.
bool MayHoldBackup(const CString& folder, CString& error) {
    std::error_code failed;
    bool hasManifest = false;
    bool hasContent = false;
    for (fs::directory_iterator it(folder, failed); !failed && it != fs::directory_iterator();
         it.increment(failed)) {
        const CString name = it->path().filename().string();
        const fs::file_type kind = KindOf(*it, failed);
        if (name == kBackupManifestName && kind == fs::file_type::regular) {
            hasManifest = true;
        } else if (name == kBackupContentFolder && kind == fs::file_type::directory &&
                   HoldsOnlyContents(it->path().string())) {
            hasContent = true;
        } else {
            error = "в папке " + folder + " есть посторонний файл или папка «" + name +
                    "»: резервная копия кладётся только в пустую папку или в папку с прежней "
                    "резервной копией";
            return false;
        }
    }
    if (failed) {
        error = "не удаётся прочитать папку " + folder + ": " + CauseText(failed.value());
        return false;
    }
    if (hasContent && !hasManifest) {
        error = "в папке " + folder + " нет файла " + CString(kBackupManifestName) +
                ": это не резервная копия vantrel-batch";
        return false;
    }
    if (hasManifest) {
        FileIo io;
        CFile manifest(io);
        if (!manifest.Open(Join(folder, kBackupManifestName), CFile::Mode::Read)) {
            error = "не удаётся открыть " + Join(folder, kBackupManifestName) + ": " +
                    CauseText(manifest.OpenError());
            return false;
        }
        const CString bytes = manifest.ReadAll();
        // An empty manifest is one whose first line a killed run never wrote.
        if (!bytes.empty() && !bytes.starts_with(kBackupManifestHeader)) {
            error = "файл " + Join(folder, kBackupManifestName) +
                    " — не опись резервной копии vantrel-batch";
            return false;
        }
    }
    return true;
}

void WriteAll(FileIo& io, int fd, std::string_view data, const CString& name) {
    while (!data.empty()) {
        const ssize_t wrote = io.Write(fd, data.data(), data.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            throw CFileException(Step::Write, wrote == 0 ? ENOSPC : errno, name);
        }
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace

std::unique_ptr<BackupStore> BackupStore::Open(const CString& folder, FileIo& io, CString& error) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        std::error_code failed;
        if (errno == ENOENT) {
            fs::create_directories(folder, failed);
        } else {
            failed.assign(errno, std::generic_category());
        }
        if (failed) {
            error = "не удаётся создать папку резервной копии " + folder + ": " +
                    CauseText(failed.value());
            return nullptr;
        }
    } else if (!S_ISDIR(status.st_mode)) {
        error = folder + " — не папка; резервной копии нужна папка";
        return nullptr;
    } else if (!MayHoldBackup(folder, error)) {
        return nullptr;
    }

    const CString manifestPath = Join(folder, kBackupManifestName);
    const int manifest =
        io.Open(manifestPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (manifest < 0) {
        error = "не удаётся открыть " + manifestPath + ": " + CauseText(errno);
        return nullptr;
    }
    std::unique_ptr<BackupStore> store(new BackupStore(folder, io, manifest));
    try {
        struct stat written {};
        if (::fstat(manifest, &written) == 0 && written.st_size == 0) {
            WriteAll(io, manifest, kBackupManifestHeader, manifestPath);
            if (io.Fdatasync(manifest) != 0) {
                throw CFileException(Step::Flush, errno, manifestPath);
            }
        }
        // The saved contents are the pages' own, some perhaps private: only the owner goes in.
        const CString contents = Join(folder, kBackupContentFolder);
        if (::mkdir(contents.c_str(), 0700) != 0 && errno != EEXIST) {
            throw CFileException(Step::CreateTemporary, errno, contents);
        }
        // The manifest's and the content folder's names must last as the records do.
        const int fd = io.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || io.Fsync(fd) != 0) {
            const int cause = errno;
            if (fd >= 0) {
                io.Close(fd);
            }
            throw CFileException(Step::Flush, cause, folder);
        }
        io.Close(fd);
    } catch (const CFileException& failure) {
        error = failure.GetErrorMessage();
        return nullptr;
    }
    return store;
}

BackupStore::~BackupStore() {
    m_io.Close(m_manifest);
}

void BackupStore::Keep(const CString& listedPath, std::string_view oldContent,
                       std::string_view newContent) {
    BackupRecord record;
    record.listedPath = listedPath;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(listedPath.c_str(), nullptr),
                                                         &std::free);
    struct stat status {};
    if (!resolved || ::stat(resolved.get(), &status) != 0) {
        throw CFileException(Step::Resolve, errno, listedPath);
    }
    record.writtenPath = resolved.get();
    record.permissions = status.st_mode & 07777;
    record.oldHash = Sha256::Hex(oldContent);
    record.newHash = Sha256::Hex(newContent);

    // The same old content, from another file or an earlier run, is saved once.
    const CString saved = Join(Join(m_folder, kBackupContentFolder), record.oldHash);
    struct stat savedStatus {};
    if (::stat(saved.c_str(), &savedStatus) != 0 ||
        static_cast<std::size_t>(savedStatus.st_size) != oldContent.size()) {
        WriteWholeFile(saved, oldContent, m_io);
    }
    const CString manifestPath = Join(m_folder, kBackupManifestName);
    WriteAll(m_io, m_manifest, FormatBackupRecord(record), manifestPath);
    if (m_io.Fdatasync(m_manifest) != 0) {
        throw CFileException(Step::Flush, errno, manifestPath);
    }
}
