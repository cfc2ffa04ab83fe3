#include "FileListBuilder.h"

#include "FileBytes.h"
#include "FileErrorText.h"
#include "FileListGathered.h"
#include "FileListHelpers.h"
#include "FileListWalk.h"
#include "FileListWork.h"
#include "HexDigits.h"
#include "PathNames.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <thread>

namespace {

// How much of a file is looked at to tell a binary file from a text.
constexpr std::size_t kSniffBytes = 8192;

// Past this many, more helpers only wait for one another in the kernel.
constexpr unsigned kMostHelpers = 8;

bool ListCanHold(const CString& path) {
    return path.find_first_of(">\r\n") == CString::npos;
}

// Helpers for every core but the walk's, up to the most that still help.
unsigned HelpersForThisMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min(cores - 1, kMostHelpers);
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

FileListBuilder::Sniffed FileListBuilder::LooksBinary(int folder, const CString& name, bool isLink,
                                                      const CString& path, std::size_t size,
                                                      FolderWork& work) const {
    // A link is followed here as the run will follow it; any other name is opened as it is.
    const UniqueFd fd(
        m_io, m_io.OpenAt(folder, name.c_str(), kListOpenFlags | (isLink ? 0 : O_NOFOLLOW)));
    if (!fd) {
        work.said.push_back({std::nullopt, "не удаётся открыть файл " + PrintablePath(path) + ": " +
                                               CauseText(errno) + "; пропущен"});
        work.complete = false;
        return Sniffed::Unreadable;
    }
    CString head;
    // A file found shorter is read to the size it was found to have, by one read.
    if (const int error = ReadAll(m_io, fd.Get(), head, std::min(size, kSniffBytes), kSniffBytes);
        error != 0) {
        work.said.push_back({std::nullopt, "не удаётся прочитать файл " + PrintablePath(path) +
                                               ": " + CauseText(error) + "; пропущен"});
        work.complete = false;
        return Sniffed::Unreadable;
    }
    return head.find('\0') != CString::npos ? Sniffed::Binary : Sniffed::Text;
}

bool FileListBuilder::InsideWalkedFolders(const CString& real) const {
    return std::any_of(m_roots.begin(), m_roots.end(), [&real](const CString& root) {
        return root == "/" || real.starts_with(root + "/");
    });
}

// Follows a link to what it names; false, with a warning when the globs take its name, when it
// leads nowhere, out of the folders walked, or cannot be followed.
bool FileListBuilder::FollowLink(const CString& onDisk, const CString& path, bool wanted,
                                 struct stat& entry, FolderWork& work) const {
    const auto real = m_io.RealPath(onDisk.c_str());
    const int error = !real ? errno : m_io.Stat(real->c_str(), &entry) != 0 ? errno : 0;
    if (error == 0 && (S_ISDIR(entry.st_mode) || InsideWalkedFolders(*real))) {
        return true;  // a link to a folder is left out below, with no warning
    }
    if (wanted) {
        work.said.push_back(
            {std::nullopt,
             error == ENOENT
                 ? "ссылка " + PrintablePath(path) + " ведёт к файлу, которого нет; пропущена"
             : error == 0 ? "ссылка " + PrintablePath(path) + " ведёт к файлу " +
                                PrintablePath(*real) + " вне просматриваемых папок; пропущена"
                          : "не удаётся пройти по ссылке " + PrintablePath(path) + ": " +
                                CauseText(error) + "; пропущена"});
        work.complete = false;
    }
    return false;
}

void FileListBuilder::LookAtFiles(FolderWork& work, int folder,
                                  const FileListRequest& request) const {
    for (FolderWork::Entry& file : work.entries) {
        if (file.leftOut) {
            work.said.push_back(std::move(*file.leftOut));
            continue;
        }
        const CString& name = file.name;
        const CString path = JoinPath(work.listed, name);
        struct stat entry {};
        if (m_io.FstatAt(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            m_skipped.contains(IdentityOf(entry)) || S_ISDIR(entry.st_mode)) {
            continue;  // gone or changed since the folder was read, or never to be taken
        }
        const bool isLink = S_ISLNK(entry.st_mode);
        if (isLink && !FollowLink(JoinPath(work.onDisk, name), path, true, entry, work)) {
            continue;
        }
        if (!S_ISREG(entry.st_mode) || m_skipped.contains(IdentityOf(entry))) {
            continue;
        }
        if (!ListCanHold(path)) {
            work.said.push_back({std::nullopt, "путь «" + PrintablePath(path) +
                                                   "» нельзя записать в список (в нём есть «>» "
                                                   "или перевод строки); пропущен"});
            work.complete = false;
            continue;
        }
        if (!request.takeBinary) {
            const Sniffed sniffed = LooksBinary(folder, name, isLink, path,
                                                static_cast<std::size_t>(entry.st_size), work);
            if (sniffed == Sniffed::Binary) {
                work.said.push_back(
                    {LeftOutReason::Binary, "файл " + PrintablePath(path) +
                                                " похож на двоичный (в начале есть нулевой байт); "
                                                "пропущен, --binary берёт и такие"});
            }
            if (sniffed != Sniffed::Text) {
                continue;
            }
        }
        work.found.push_back({path, IdentityOf(entry)});
    }
    std::sort(work.found.begin(), work.found.end(), ByPath);
}

FoundFiles FileListBuilder::Build(const FileListRequest& request) {
    Gathered gathered;
    FoundFiles result;
    m_roots.clear();
    for (const CString& folder : request.folders) {
        if (auto real = m_io.RealPath(folder.c_str())) {
            m_roots.push_back(std::move(*real));
        }
    }
    {
        // The helpers stop before the work they look at goes.
        std::deque<FolderWork> pending;
        Helpers helpers(
            m_io.SafeFromManyThreads() ? HelpersForThisMachine() : 0, m_io,
            [this, &request](FolderWork& work, int folder) { LookAtFiles(work, folder, request); });
        Walker walker{*this, request, helpers, pending, gathered, result, {}, {}, {}};
        for (const CString& folder : request.folders) {
            walker.Top(folder);
        }
        helpers.Finish();
        walker.Collect();
    }
    const std::vector<Candidate> found = gathered.Take();
    // The same path twice comes of folders given twice; the same file under two paths is kept
    // under the first.
    std::map<FileIdentity, const CString*> taken;
    result.paths.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!gathered.Repeated(found[i].identity)) {
            result.paths.push_back(found[i].path);
            continue;
        }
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
