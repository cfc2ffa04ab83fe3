#include "FileListBuilder.h"

#include "FileBytes.h"
#include "FileErrorText.h"
#include "HexDigits.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "UniqueFd.h"
#include "Walk.h"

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
    CString shown;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHexDigits[byte >> 4];
            shown += kHexDigits[byte & 0xF];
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

bool FileListBuilder::LooksBinary(int folder, const CString& name, bool isLink, const CString& path,
                                  bool& complete) {
    // A link is followed here as the run will follow it; any other name is opened as it is.
    const UniqueFd fd(m_io, m_io.OpenAt(folder, name.c_str(),
                                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                            (isLink ? 0 : O_NOFOLLOW)));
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

bool FileListBuilder::InsideWalkedFolders(const CString& real) const {
    return std::any_of(m_roots.begin(), m_roots.end(), [&real](const CString& root) {
        return root == "/" || real.starts_with(root + "/");
    });
}

// Follows a link to what it names; false, with a warning when the globs take its name, when it
// leads nowhere, out of the folders walked, or cannot be followed.
bool FileListBuilder::FollowLink(const CString& onDisk, const CString& path, bool wanted,
                                 struct stat& entry, bool& complete) {
    const auto real = m_io.RealPath(onDisk.c_str());
    const int error = !real ? errno : m_io.Stat(real->c_str(), &entry) != 0 ? errno : 0;
    if (error == 0 && (S_ISDIR(entry.st_mode) || InsideWalkedFolders(*real))) {
        return true;  // a link to a folder is left out below, with no warning
    }
    if (wanted) {
        m_warn(error == ENOENT
                   ? "ссылка " + PrintablePath(path) + " ведёт к файлу, которого нет; пропущена"
               : error == 0 ? "ссылка " + PrintablePath(path) + " ведёт к файлу " +
                                  PrintablePath(*real) + " вне просматриваемых папок; пропущена"
                            : "не удаётся пройти по ссылке " + PrintablePath(path) + ": " +
                                  CauseText(error) + "; пропущена");
        complete = false;
    }
    return false;
}

void FileListBuilder::Walk(const CString& top, const FileListRequest& request,
                           std::vector<Candidate>& found, bool& complete) {
    // Found as the run finds a page's folder, a link on the way followed only where safe.
    auto walked = ::Walk(m_io, top, {Links::WhereSafe, WalkEnd::Folder});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        const int cause = failure->cause;
        m_warn("не удаётся прочитать папку " + PrintablePath(top) + ": " +
               (cause == ENOTDIR ? CString("это не папка") : CauseText(cause)));
        complete = false;
        return;
    }
    // Paths under "." are named from the current folder itself, as the list's own are.
    const CString prefix = top == "." || top == "./" ? CString() : top;
    WalkOpen(std::get<CheckedFile>(walked).file.Get(), top, prefix, request, found, complete);
}

// Each folder below is opened in its parent without following a link, and taken only when it
// is the very folder its entry was seen to be, so that a folder swapped for a link while the
// walk goes on is never walked.
void FileListBuilder::WalkOpen(int folder, const CString& onDiskFolder, const CString& listed,
                               const FileListRequest& request, std::vector<Candidate>& found,
                               bool& complete) {
    std::vector<CString> names;
    if (const int error = m_reader.List(onDiskFolder, folder, names); error != 0) {
        m_warn("не удаётся прочитать папку " + PrintablePath(onDiskFolder) + ": " +
               CauseText(error));
        complete = false;
        return;
    }
    std::vector<std::pair<CString, struct stat>> below;
    for (const CString& name : names) {
        const CString onDisk = JoinPath(onDiskFolder, name);
        const CString path = JoinPath(listed, name);
        struct stat entry {};
        if (m_io.FstatAt(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            m_skipped.contains(IdentityOf(entry))) {
            continue;  // gone since the folder was read, or never to be taken
        }
        if (S_ISDIR(entry.st_mode)) {
            below.emplace_back(name, entry);
            continue;
        }
        // The tool's own files beside a page are never pages themselves.
        if (rewriting::IsOwnFileName(name)) {
            continue;
        }
        const bool isLink = S_ISLNK(entry.st_mode);
        if (isLink && !FollowLink(onDisk, path, Wanted(name, request), entry, complete)) {
            continue;
        }
        if (!S_ISREG(entry.st_mode) || !Wanted(name, request) ||
            m_skipped.contains(IdentityOf(entry))) {
            continue;
        }
        if (!ListCanHold(path)) {
            m_warn("путь «" + PrintablePath(path) +
                   "» нельзя записать в список (в нём есть «>» или перевод строки); пропущен");
            complete = false;
            continue;
        }
        if (!request.takeBinary && LooksBinary(folder, name, isLink, path, complete)) {
            continue;
        }
        found.push_back({path, IdentityOf(entry)});
    }
    // The last folder met is walked first, as a stack of folders would take them.
    for (auto next = below.rbegin(); next != below.rend(); ++next) {
        const auto& [name, seen] = *next;
        const CString onDisk = JoinPath(onDiskFolder, name);
        UniqueFd child(m_io, m_io.OpenAt(folder, name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!child || m_io.Fstat(child.Get(), &opened) != 0 || !SameFile(opened, seen)) {
            const int error = child ? ESTALE : errno;
            m_warn("не удаётся прочитать папку " + PrintablePath(onDisk) + ": " +
                   (error == ELOOP || error == ENOTDIR || error == ESTALE
                        ? CString("её подменили во время обхода")
                        : CauseText(error)));
            complete = false;
            continue;
        }
        WalkOpen(child.Get(), onDisk, JoinPath(listed, name), request, found, complete);
    }
}

FoundFiles FileListBuilder::Build(const FileListRequest& request) {
    std::vector<Candidate> found;
    FoundFiles result;
    m_roots.clear();
    for (const CString& folder : request.folders) {
        if (auto real = m_io.RealPath(folder.c_str())) {
            m_roots.push_back(std::move(*real));
        }
    }
    for (const CString& folder : request.folders) {
        Walk(folder, request, found, result.complete);
    }
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    // The same path twice comes of folders given twice; the same file under two paths is kept
    // under the first.
    std::map<FileIdentity, const CString*> taken;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && found[i].path == found[i - 1].path) {
            continue;
        }
        const auto [first, isNew] = taken.try_emplace(found[i].identity, &found[i].path);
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
