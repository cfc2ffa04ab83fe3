#include "FileListBuilder.h"

#include "ErrorTexts.h"
#include "FileBytes.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <map>

namespace {

// How much of a file is looked at to tell a binary file from a text.
constexpr std::size_t kSniffBytes = 8192;

bool ListCanHold(const CString& path) {
    return path.find_first_of(">\r\n") == CString::npos;
}

}  // namespace

CString PrintablePath(const CString& path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    CString shown;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

bool FileListBuilder::Wanted(const CString& name, const FileListRequest& request) const {
    const auto matches = [&name](const CString& glob) {
        return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
    };
    return (request.includes.empty() ||
            std::any_of(request.includes.begin(), request.includes.end(), matches)) &&
           std::none_of(request.excludes.begin(), request.excludes.end(), matches);
}

bool FileListBuilder::LooksBinary(const CString& onDisk, const CString& path, bool& complete) {
    const UniqueFd fd(m_io,
                      m_io.Open(onDisk.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        m_warn("не удаётся открыть файл " + PrintablePath(path) + ": " + CauseText(errno) +
               "; пропущен");
        complete = false;
        return true;
    }
    CString head;
    if (const int error = ReadAll(m_io, fd.Get(), head, kSniffBytes, kSniffBytes); error != 0) {
        m_warn("не удаётся прочитать файл " + PrintablePath(path) + ": " + CauseText(error) +
               "; пропущен");
        complete = false;
        return true;
    }
    if (head.find('\0') != CString::npos) {
        m_warn("файл " + PrintablePath(path) +
               " похож на двоичный (в начале есть нулевой байт); пропущен, --binary берёт и "
               "такие");
        complete = false;
        return true;
    }
    return false;
}

void FileListBuilder::Walk(const CString& top, const FileListRequest& request,
                           std::vector<Candidate>& found, bool& complete) {
    struct stat status {};
    const int cause = m_io.Stat(top.c_str(), &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)            ? 0
                                                           : ENOTDIR;
    if (cause != 0) {
        m_warn("не удаётся прочитать папку " + PrintablePath(top) + ": " +
               (cause == ENOTDIR ? CString("это не папка") : CauseText(cause)));
        complete = false;
        return;
    }
    // Paths under "." are named from the current folder itself, as the list's own are.
    const CString prefix = top == "." || top == "./" ? CString() : top;
    std::vector<std::pair<CString, CString>> pending = {{top, prefix}};  // on disk, in the list
    while (!pending.empty()) {
        const auto [folder, listed] = std::move(pending.back());
        pending.pop_back();
        std::vector<CString> names;
        if (const int error = m_reader.List(folder, names); error != 0) {
            m_warn("не удаётся прочитать папку " + PrintablePath(folder) + ": " + CauseText(error));
            complete = false;
            continue;
        }
        for (const CString& name : names) {
            const CString onDisk = JoinPath(folder, name);
            const CString path = JoinPath(listed, name);
            struct stat entry {};
            if (m_io.Lstat(onDisk.c_str(), &entry) != 0 ||
                m_skipped.contains({entry.st_dev, entry.st_ino})) {
                continue;  // gone since the folder was read, or never to be taken
            }
            if (S_ISDIR(entry.st_mode)) {
                pending.emplace_back(onDisk, path);
                continue;
            }
            // The rewriter's own files beside a page are never pages themselves.
            if (rewriting::IsOwnFileName(name)) {
                continue;
            }
            // A link is taken for the file it names; a link to a folder is not followed.
            if (S_ISLNK(entry.st_mode) && m_io.Stat(onDisk.c_str(), &entry) != 0) {
                const int error = errno;
                if (Wanted(name, request)) {
                    m_warn(error == ENOENT ? "ссылка " + PrintablePath(path) +
                                                 " ведёт к файлу, которого нет; пропущена"
                                           : "не удаётся пройти по ссылке " + PrintablePath(path) +
                                                 ": " + CauseText(error) + "; пропущена");
                    complete = false;
                }
                continue;
            }
            if (!S_ISREG(entry.st_mode) || !Wanted(name, request) ||
                m_skipped.contains({entry.st_dev, entry.st_ino})) {
                continue;
            }
            if (!ListCanHold(path)) {
                m_warn("путь «" + PrintablePath(path) +
                       "» нельзя записать в список (в нём есть «>» или перевод строки); пропущен");
                complete = false;
                continue;
            }
            if (!request.takeBinary && LooksBinary(onDisk, path, complete)) {
                continue;
            }
            found.push_back({path, entry.st_dev, entry.st_ino});
        }
    }
}

FoundFiles FileListBuilder::Build(const FileListRequest& request) {
    std::vector<Candidate> found;
    FoundFiles result;
    for (const CString& folder : request.folders) {
        Walk(folder, request, found, result.complete);
    }
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    // The same path twice comes of folders given twice; the same file under two paths is kept
    // under the first.
    std::map<std::pair<dev_t, ino_t>, const CString*> taken;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && found[i].path == found[i - 1].path) {
            continue;
        }
        const auto [first, isNew] =
            taken.try_emplace({found[i].device, found[i].inode}, &found[i].path);
        if (!isNew) {
            m_warn("файл " + PrintablePath(found[i].path) + " — тот же файл, что и " +
                   PrintablePath(*first->second) + "; пропущен, чтобы не обработать его дважды");
            result.complete = false;
            continue;
        }
        result.paths.push_back(found[i].path);
    }
    return result;
}
