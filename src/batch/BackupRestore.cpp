#include "BackupRestore.h"

#include "BackupManifest.h"
#include "CFile.h"
#include "CFileException.h"
#include "ErrorTexts.h"
#include "FileRewriter.h"
#include "PathNames.h"
#include "Sha256.h"

#include <sys/stat.h>
#include <cerrno>

namespace {

// Reads a whole file; nothing, and `error` says why, when it cannot be opened or read.
std::optional<CString> ReadWhole(const CString& path, FileIo& io, CString& error) {
    CFile file(io);
    if (!file.Open(path, CFile::Mode::Read)) {
        error = CauseText(file.OpenError());
        return std::nullopt;
    }
    try {
        CString bytes = file.ReadAll();
        file.Close();
        return bytes;
    } catch (const CFileException& failure) {
        error = CauseText(failure.GetOsError());
        return std::nullopt;
    }
}

class Restorer {
  public:
    Restorer(const CString& folder, FileIo& io, std::FILE* out, std::FILE* err)
        : m_folder(folder), m_io(io), m_out(out), m_err(err) {}

    // Puts one file back; whether it now holds its old content.
    bool Restore(const BackupRecord& record) {
        const CString& name = record.listedPath;
        // A rewrite cut off by a killed run is finished first, so the file holds a whole content.
        try {
            RecoverRewrite(record.writtenPath, m_io);
        } catch (const CFileException& failure) {
            return LeftAlone("* " + failure.GetErrorMessage());
        }
        struct stat status {};
        if (m_io.Stat(record.writtenPath.c_str(), &status) != 0) {
            return LeftAlone("* Файл " + name + " (" + record.writtenPath +
                             ") исчез после замены; не восстановлен.");
        }
        CString why;
        const auto current = ReadWhole(record.writtenPath, m_io, why);
        if (!current) {
            return LeftAlone("* Файл " + name + " не удаётся прочитать: " + why +
                             "; не восстановлен.");
        }
        const CString currentHash = Sha256::Hex(*current);
        if (currentHash == record.oldHash) {
            Say("Файл " + name + " уже в прежнем виде.\n");
            return true;
        }
        if (currentHash != record.newHash) {
            return LeftAlone("* Файл " + name +
                             " изменён после замены; оставлен как есть, не восстановлен.");
        }
        const CString savedPath =
            JoinPath(JoinPath(m_folder, kBackupContentFolder), record.oldHash);
        const auto saved = ReadWhole(savedPath, m_io, why);
        if (!saved || Sha256::Hex(*saved) != record.oldHash) {
            return LeftAlone("* Прежнее содержимое файла " + name + " в " + savedPath +
                             (saved ? " повреждено" : " не читается: " + why) +
                             "; файл не восстановлен.");
        }
        try {
            RewriteFile(record.writtenPath, *saved, *current, m_io);
        } catch (const CFileException& failure) {
            return LeftAlone("* " + failure.GetErrorMessage());
        }
        if ((status.st_mode & 07777) != record.permissions &&
            m_io.Chmod(record.writtenPath.c_str(), record.permissions) != 0) {
            return LeftAlone(
                "* Файл " + name +
                " восстановлен, но права доступа вернуть не удалось: " + CauseText(errno) + ".");
        }
        Say("Файл " + name + " восстановлен.\n");
        return true;
    }

    // The system's error number of the first line of standard output that could not be
    // written, or 0.
    int OutputError() const { return m_outputError; }

  private:
    // A line of the restore's log, flushed at once and checked.
    void Say(const CString& line) {
        errno = 0;
        if ((std::fwrite(line.data(), 1, line.size(), m_out) != line.size() ||
             std::fflush(m_out) != 0) &&
            m_outputError == 0) {
            m_outputError = errno != 0 ? errno : EIO;
        }
    }

    bool LeftAlone(const CString& line) {
        std::fflush(m_out);
        std::fprintf(m_err, "%s\n", line.c_str());
        return false;
    }

    const CString& m_folder;
    FileIo& m_io;
    std::FILE* m_out;
    std::FILE* m_err;
    int m_outputError = 0;
};

}  // namespace

bool RestoreBackup(const CString& folder, FileIo& io, std::FILE* out, std::FILE* err) {
    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    CString why;
    const auto manifest = ReadWhole(manifestPath, io, why);
    std::size_t badLines = 0;
    const auto records = manifest ? ParseBackupManifest(*manifest, badLines) : std::nullopt;
    if (!records) {
        std::fprintf(err, "vantrel-batch: %s — не резервная копия vantrel-batch (%s)\n",
                     folder.c_str(),
                     (manifest ? "файл " + manifestPath + " — не её опись"
                               : "не удаётся открыть " + manifestPath + ": " + why)
                         .c_str());
        return false;
    }
    bool allRestored = badLines == 0;
    if (badLines > 0) {
        std::fprintf(err, "vantrel-batch: в %s строк, которые не удалось разобрать: %zu\n",
                     manifestPath.c_str(), badLines);
    }
    Restorer restorer(folder, io, out, err);
    for (auto record = records->rbegin(); record != records->rend(); ++record) {
        allRestored = restorer.Restore(*record) && allRestored;
        // A log that cannot be written stops the restore, as it stops a run.
        if (restorer.OutputError() != 0) {
            std::fprintf(err, "vantrel-batch: не удалось вывести журнал восстановления: %s.\n",
                         CauseText(restorer.OutputError()).c_str());
            return false;
        }
    }
    return allRestored;
}
