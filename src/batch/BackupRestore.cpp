#include "BackupRestore.h"

#include "BackupFolderTexts.h"
#include "BackupManifest.h"
#include "CFileException.h"
#include "CheckedFile.h"
#include "FileAttributes.h"
#include "FileBytes.h"
#include "FileErrorText.h"
#include "FileIdentity.h"
#include "FileRewriter.h"
#include "FolderFlushWarnings.h"
#include "NewFileAtName.h"
#include "PathNames.h"
#include "PlatformText.h"
#include "PrivateFolder.h"
#include "Sha256.h"
#include "TerminalText.h"
#include "UniqueFd.h"
#include "Walk.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstddef>
#include <limits>

namespace {

using Step = CFileException::Step;
using Detail = CFileException::Detail;

// The whole content of an open file, or the error number that kept it from being read: EFBIG
// for one of more than `mostBytes`, of which no more is read.
struct ReadContent {
    CString bytes;
    int error = 0;
};
ReadContent ReadOpen(FileIo& io, int fd,
                     std::size_t mostBytes = std::numeric_limits<std::size_t>::max()) {
    ReadContent read;
    read.error = ReadAtMost(io, fd, read.bytes, 0, mostBytes);
    if (read.error == EFBIG) {
        read.bytes.clear();
    }
    return read;
}

// A page at the path recorded for it, every link of which was resolved when it was recorded:
// none is followed now.
constexpr WalkPolicy kRecordedPage{Links::Never, WalkEnd::RegularFile};

// What stands at a page's recorded path when it cannot be opened as the file it was, or may not
// be written, in words.
CString WhyNotOpened(int error) {
    return error == ENOENT     ? CString("исчез после замены")
           : error == ENOTUNIQ ? "оставлен как есть: " + CauseText(error)
           : error == ELOOP || error == ENOTDIR || error == EINVAL || error == EISDIR
               ? CString(
                     "заменён ссылкой или не обычным файлом, или ссылкой заменена папка "
                     "на пути к нему")
               : "не открывается: " + CauseText(error);
}

class Restorer final : public FileNotes {
  public:
    Restorer(const CString& folder, int contents, FileIo& io, std::FILE* out, std::FILE* err)
        : m_folder(folder), m_contents(contents), m_io(io), m_out(out), m_err(err) {}

    // The file layer's notes, told as the warnings are.
    void Take(const FileNote& note) override { Warn(FileNoteText(note).append(kLineBreak)); }

    // Puts one file back; whether it now holds its old content. The page is looked up once,
    // no link followed on the way, since the recorded path has every link resolved; from then
    // on it is put right, read, replaced and given its mode through the descriptors of that one
    // look. A page of several names in a folder that someone who could not write the page may
    // write is left as it is: that name may be a second one given to a file not the site's.
    bool Restore(const BackupRecord& record) {
        const CString& name = record.listedPath;
        const auto notOpened = [&](int cause) {
            return LeftAlone("* Файл " + name + " (" + record.writtenPath + ") " +
                             WhyNotOpened(cause) + "; не восстановлен.");
        };
        auto walked = Walk(m_io, record.writtenPath, kRecordedPage);
        if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
            return notOpened(failure->cause);
        }
        CheckedFile& page = std::get<CheckedFile>(walked);
        if (const int refused =
                SeveralNamesRefusal(m_io, page.folder.Get(), page.file.Get(), page.status);
            refused != 0) {
            return notOpened(refused);
        }
        // A rewrite cut off by a killed run is finished first, so the file holds a whole content.
        try {
            if (RecoverOpenedFile(page, record.writtenPath, m_io) &&
                m_io.Fstat(page.file.Get(), &page.status) != 0) {
                return LeftAlone("* Файл " + name + " не удаётся прочитать: " + CauseText(errno) +
                                 "; не восстановлен.");
            }
        } catch (const CFileException& failure) {
            return LeftAlone("* " + FileErrorText(failure.Error()));
        }
        // A page or saved content is put back from memory: none larger than the tool holds.
        const ReadContent current = ReadOpen(m_io, page.file.Get(), kMostBytesHeldWhole);
        if (current.error != 0) {
            return LeftAlone("* Файл " + name + " не удаётся прочитать: " +
                             CauseText(current.error) + "; не восстановлен.");
        }
        const CString currentHash = Sha256::Hex(current.bytes);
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
        const UniqueFd savedFd = OpenOwnPrivateFile(m_io, m_contents, record.oldHash, O_RDONLY);
        const ReadContent saved = savedFd ? ReadOpen(m_io, savedFd.Get(), kMostBytesHeldWhole)
                                          : ReadContent{CString(), errno};
        if (saved.error != 0 || Sha256::Hex(saved.bytes) != record.oldHash) {
            const CString why =
                saved.error == 0 ? CString(" повреждено")
                : !savedFd && saved.error == EPERM
                    ? CString(
                          " не читается: он не ваш, у него не одно имя или в него может "
                          "писать не только владелец")
                    : " не читается: " + CauseText(saved.error);
            return LeftAlone("* Прежнее содержимое файла " + name + " в " + savedPath + why +
                             "; файл не восстановлен.");
        }
        try {
            PutBack(page, record, saved.bytes, current.bytes);
        } catch (const CFileException& failure) {
            return LeftAlone("* " + FileErrorText(failure.Error()));
        }
        Say("Файл " + name + " восстановлен.\n");
        return true;
    }

    // The system's error number of the first line of standard output that could not be
    // written, or 0.
    int OutputError() const { return m_outputError; }

  private:
    // Puts `saved` at the page's name as a new file; false when the new file cannot take the
    // page's owner or attributes.
    template <typename StillThePage>
    bool PutBackAsNewFile(const CheckedFile& page, const BackupRecord& record,
                          std::string_view saved, const StillThePage& stillThePage) {
        const CString& name = record.listedPath;
        const auto flushed = PutNewFileAtName(
            m_io, page.folder.Get(), page.name, saved, 0600,
            [&](int fd) {
                if (!rewriting::CopyAttributesFromFd(m_io, page.file.Get(), page.status, fd,
                                                     name)) {
                    return false;
                }
                if (m_io.Fchmod(fd, record.permissions) != 0) {
                    throw CFileException(Step::Write, errno, name);
                }
                return true;
            },
            stillThePage, name);
        if (!flushed) {
            return false;
        }
        m_warnings.Took(*flushed, m_io, page.folder.Get(), FolderOf(record.writtenPath));
        return true;
    }

    // Replaces the page by a new file holding `saved`, with the page's owner, ACL and
    // attributes and the recorded mode, renamed over the page's name in its folder only while
    // that name is still the page. A page with several names, or whose owner or attributes a new
    // file cannot take, is put back by the rewriter through the page and folder opened, in place
    // as the run rewrote it, and its mode set through the page's descriptor.
    void PutBack(const CheckedFile& page, const BackupRecord& record, std::string_view saved,
                 std::string_view current) {
        const CString& name = record.listedPath;
        const auto stillThePage = [&] {
            if (!StillThere(m_io, page)) {
                throw CFileException(Step::Replace, errno, name, Detail::SwappedDuringRestore);
            }
        };
        // A new file would part a page from its other names.
        if (page.status.st_nlink == 1 && PutBackAsNewFile(page, record, saved, stillThePage)) {
            return;
        }
        stillThePage();
        RewriteOpenedFile(page, record.writtenPath, saved, current, m_io);
        // Written in place, the page is still the opened file, and its mode goes through that
        // descriptor. Should the rewriter have replaced it after all, the file now at its name in
        // the folder opened is looked at, no link followed, and taken only as a file of one name.
        const auto walked = Walk(m_io, page.name, kRecordedPage, page.folder);
        const auto* now = std::get_if<CheckedFile>(&walked);
        const bool same = now != nullptr && SameFile(now->status, page.status);
        if (now == nullptr || (!same && now->status.st_nlink != 1)) {
            throw CFileException(Step::Write,
                                 now != nullptr ? ESTALE : std::get<WalkFailure>(walked).cause,
                                 name, Detail::PermissionsNotBackSwapped);
        }
        if ((now->status.st_mode & 07777) != record.permissions &&
            m_io.Fchmod(same ? page.file.Get() : now->file.Get(), record.permissions) != 0) {
            throw CFileException(Step::Write, errno, name, Detail::PermissionsNotBack);
        }
    }

    // A line of the restore's log, flushed at once and checked.
    void Say(const CString& text) {
        const std::string_view line = m_outShown.Shown(text);
        errno = 0;
        if ((std::fwrite(line.data(), 1, line.size(), m_out) != line.size() ||
             std::fflush(m_out) != 0) &&
            m_outputError == 0) {
            m_outputError = errno != 0 ? errno : EIO;
        }
    }

    bool LeftAlone(const CString& text) {
        const std::string_view line = m_errShown.Shown(text);
        std::fflush(m_out);
        std::fprintf(m_err, "%.*s\n", static_cast<int>(line.size()), line.data());
        return false;
    }

    const CString& m_folder;
    int m_contents;  // the content folder, or -1 when the backup has none
    FileIo& m_io;
    std::FILE* m_out;
    std::FILE* m_err;
    TerminalText m_outShown{m_out};
    TerminalText m_errShown{m_err};
    int m_outputError = 0;
    // Told on standard error, as the lines of pages left alone are, but with no line of their own
    // to count as a failure.
    void Warn(std::string_view warning) {
        std::fflush(m_out);
        const std::string_view shown = m_errShown.Shown(warning);
        std::fwrite(shown.data(), 1, shown.size(), m_err);
    }
    FolderFlushWarnings m_warnings{[this](std::string_view warning) { Warn(warning); }};
    const NotesHeardBy m_heard{m_io, *this};
};

// A backup as the restore finds it: its manifest's bytes and its content folder open (none
// when nothing was saved yet), or the words for what keeps it from being the user's alone.
struct FoundBackup {
    std::optional<CString> manifest;
    UniqueFd contents;
    CString refusal;
};

FoundBackup ReadManifest(const CString& folder, FileIo& io) {
    FoundBackup found;
    const auto walked = Walk(io, folder, {Links::ThroughPrivateFolders, WalkEnd::Folder});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        found.refusal = BackupFolderRefusal(*failure, folder);
        return found;
    }
    const UniqueFd& folderFd = std::get<CheckedFile>(walked).file;
    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    const UniqueFd manifest =
        OpenOwnPrivateFile(io, folderFd.Get(), CString(kBackupManifestName), O_RDONLY);
    if (!manifest) {
        found.refusal =
            errno == EPERM || errno == ELOOP
                ? "файл " + manifestPath + " — не ваш, открыт для записи другим или не обычный файл"
                : "не удаётся открыть " + manifestPath + ": " + CauseText(errno);
        return found;
    }
    ReadContent read = ReadOpen(io, manifest.Get());
    if (read.error != 0) {
        found.refusal = "не удаётся прочитать " + manifestPath + ": " + CauseText(read.error);
        return found;
    }
    found.contents = UniqueFd(io, io.OpenAt(folderFd.Get(), kBackupContentFolder.data(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A backup that has saved nothing yet has no content folder; anything else there must be
    // a folder of the user's alone.
    CString why;
    struct stat status {};
    if (!found.contents) {
        why = errno == ENOENT ? CString() : CauseText(errno);
    } else if (io.Fstat(found.contents.Get(), &status) != 0) {
        why = CauseText(errno);
    } else if (PrivateFolderFaultOf(status) != PrivateFolderFault::None) {
        why = PrivateFolderFaultText(status);
    }
    if (!why.empty()) {
        found.refusal = "папка " + JoinPath(folder, kBackupContentFolder) + " не годится: " + why;
        found.contents = UniqueFd();
        return found;
    }
    found.manifest = std::move(read.bytes);
    return found;
}

}  // namespace

bool RestoreBackup(const CString& folder, FileIo& io, std::FILE* out, std::FILE* err) {
    const CString manifestPath = JoinPath(folder, kBackupManifestName);
    const FoundBackup backup = ReadManifest(folder, io);
    std::size_t badLines = 0;
    const auto records =
        backup.manifest ? ParseBackupManifest(*backup.manifest, badLines) : std::nullopt;
    if (!records) {
        std::fprintf(
            err, "vantrel-batch: %s — не резервная копия vantrel-batch (%s)\n", folder.c_str(),
            (backup.manifest ? "файл " + manifestPath + " — не её опись" : backup.refusal).c_str());
        return false;
    }
    bool allRestored = badLines == 0;
    if (badLines > 0) {
        std::fprintf(err, "vantrel-batch: в %s строк, которые не удалось разобрать: %zu\n",
                     manifestPath.c_str(), badLines);
    }
    Restorer restorer(folder, backup.contents.Get(), io, out, err);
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
