#include "Walk.h"

#include "DescriptorPath.h"
#include "OpenFilePath.h"
#include "PathNames.h"
#include "PrivateFolder.h"
#include "UniqueFd.h"
#include "WhoMayWrite.h"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// As many links as the kernel follows in one path before it calls the path a loop.
constexpr int kMostLinks = 40;

constexpr int kFolderOnTheWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReadableFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names of a path in order, "." and empty ones left out.
std::deque<CString> PartsOf(std::string_view path) {
    std::deque<CString> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
    }
    return parts;
}

// One walk's state: the folder reached, and the names still to go.
class Walker {
  public:
    Walker(FileIo& io, const CString& path, const WalkPolicy& policy)
        : m_io(io), m_path(path), m_policy(policy) {}

    std::variant<CheckedFile, WalkFailure> Run(const SharedFd& from);

  private:
    // Whether the walk may go on from the folder reached, by the policy: fails otherwise.
    bool MayGoOnFrom(WalkFailure& failure);
    // Follows the link at `part` in the folder reached, its target put before the names still
    // to go; false, and `failure` says why, when the policy refuses it or it cannot be read.
    bool Follow(const CString& part, int refused, WalkFailure& failure);
    // Makes the missing folder `part` in the folder reached and opens it; -1 in the result, and
    // `failure` says why, when it cannot.
    UniqueFd Make(const CString& part, WalkFailure& failure);
    // The folder reached, for reading: a folder opened only as a step on the way is opened anew.
    bool MakeReadable();
    // Keeps the real path of the folder reached, moved on by `part`, for a walk that names it.
    void Walked(const CString& part) {
        if (m_policy.links == Links::ThroughPrivateFolders) {
            m_walked = part == ".." ? FolderOf(m_walked) : JoinPath(m_walked, part);
        }
    }
    std::variant<CheckedFile, WalkFailure> Found(const CString& name, UniqueFd end,
                                                 const struct stat& status);

    static WalkFailure CallFailed(int cause,
                                  WalkFailure::Doing doing = WalkFailure::Doing::Opening) {
        WalkFailure failure;
        failure.cause = cause;
        failure.doing = doing;
        return failure;
    }

    FileIo& m_io;
    const CString& m_path;
    const WalkPolicy& m_policy;
    SharedFd m_here;
    bool m_hereReadable = false;
    CString m_walked;  // the folder reached, by its real path: for a walk through private folders
    std::deque<CString> m_parts;
    int m_links = 0;
    bool m_followedAtEnd = false;
};

bool Walker::MayGoOnFrom(WalkFailure& failure) {
    if (m_policy.links != Links::ThroughPrivateFolders) {
        return true;
    }
    struct stat status {};
    if (m_io.Fstat(m_here.Get(), &status) != 0) {
        failure = CallFailed(errno);
        return false;
    }
    if (!OwnedByUserOrAdministrator(status) || OthersMayChangeEntries(status)) {
        failure.kind = WalkFailure::Kind::OpenToOthers;
        failure.at = m_walked;
        failure.status = status;
        return false;
    }
    return true;
}

bool Walker::Follow(const CString& part, int refused, WalkFailure& failure) {
    const UniqueFd link(m_io,
                        m_io.OpenAt(m_here.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!link || m_io.Fstat(link.Get(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        failure = CallFailed(refused);
        return false;
    }
    if (m_policy.links == Links::WhereSafe) {
        struct stat container {};
        if (m_io.Fstat(m_here.Get(), &container) != 0) {
            failure = CallFailed(errno);
            return false;
        }
        if (!OwnedByUserOrAdministrator(status) || !OwnedByUserOrAdministrator(container)) {
            failure = CallFailed(ELOOP);
            return false;
        }
    } else if (!OwnedByUserOrAdministrator(status)) {
        failure.kind = WalkFailure::Kind::OthersLink;
        failure.at = JoinPath(m_walked, part);
        failure.status = status;
        return false;
    }
    if (++m_links > kMostLinks) {
        failure = CallFailed(ELOOP);
        return false;
    }
    // Read through the link's own descriptor: the target is that of the link judged above.
    char target[PATH_MAX];
    const ssize_t length = m_io.ReadLinkAt(link.Get(), "", target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        failure = CallFailed(length < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (text.empty()) {
        failure = CallFailed(ENOENT);
        return false;
    }
    m_followedAtEnd = m_followedAtEnd || m_parts.empty();
    std::deque<CString> parts = PartsOf(text);
    m_parts.insert(m_parts.begin(), parts.begin(), parts.end());
    if (text.starts_with('/')) {
        m_here = UniqueFd(m_io, m_io.Open("/", kFolderOnTheWay));
        m_hereReadable = false;
        m_walked = "/";
        if (!m_here) {
            failure = CallFailed(errno);
            return false;
        }
    }
    return true;
}

UniqueFd Walker::Make(const CString& part, WalkFailure& failure) {
    const bool made = m_io.MkdirAt(m_here.Get(), part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        failure = CallFailed(errno, WalkFailure::Doing::Making);
        return UniqueFd();
    }
    UniqueFd folder(m_io, m_io.OpenAt(m_here.Get(), part.c_str(), kReadableFolder));
    if (!folder) {
        failure = CallFailed(errno);
        return folder;
    }
    // Made only the user's, whatever the creation mask or a default ACL above gave it.
    if (made) {
        const int error = m_io.Fchmod(folder.Get(), 0700) != 0
                              ? errno
                              : DropInheritedAcl(m_io, folder.Get(), true);
        if (error != 0) {
            failure = CallFailed(error, WalkFailure::Doing::ClosingAccess);
            return UniqueFd();
        }
    }
    return folder;
}

bool Walker::MakeReadable() {
    if (!m_hereReadable) {
        UniqueFd readable(m_io, m_io.OpenAt(m_here.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) {
            return false;
        }
        m_here = std::move(readable);
        m_hereReadable = true;
    }
    return true;
}

std::variant<CheckedFile, WalkFailure> Walker::Found(const CString& name, UniqueFd end,
                                                     const struct stat& status) {
    if (m_policy.end == WalkEnd::RegularFile && !S_ISREG(status.st_mode) &&
        !(m_policy.pipeAtEnd && S_ISFIFO(status.st_mode))) {
        return CallFailed(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (m_policy.links == Links::ThroughPrivateFolders && m_policy.end == WalkEnd::Folder &&
        PrivateFolderFaultOf(status) != PrivateFolderFault::None) {
        WalkFailure failure;
        failure.kind = WalkFailure::Kind::NotPrivate;
        failure.at = m_walked;
        failure.status = status;
        return failure;
    }
    if (m_policy.end == WalkEnd::RegularFile && !MakeReadable()) {
        return CallFailed(errno);
    }
    CheckedFile found;
    found.folder = m_here;
    found.name = name;
    found.path = m_path;
    found.file = std::move(end);
    found.status = status;
    // A link followed at the end: the file is named by where it really is.
    if (m_followedAtEnd) {
        const auto real = PathOfOpenFile(m_io, found.file.Get());
        if (!real) {
            return CallFailed(errno);
        }
        found.path = *real;
    }
    return found;
}

std::variant<CheckedFile, WalkFailure> Walker::Run(const SharedFd& from) {
    CString path = m_path;
    // Through private folders every folder from the root is judged, the way to a relative
    // path's start among them.
    if (m_policy.links == Links::ThroughPrivateFolders && !path.starts_with('/')) {
        const auto start = from ? PathOfOpenFile(m_io, from.Get()) : m_io.RealPath(".");
        if (!start) {
            return CallFailed(errno);
        }
        path = JoinPath(*start, path);
    }
    m_parts = PartsOf(path);
    if (path.starts_with('/')) {
        m_here = UniqueFd(m_io, m_io.Open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_walked = "/";
    } else if (from) {
        m_here = from;
    } else {
        m_here = UniqueFd(m_io, m_io.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!m_here) {
        return CallFailed(errno);
    }
    m_hereReadable = true;
    WalkFailure failure;
    while (!m_parts.empty()) {
        const CString part = std::move(m_parts.front());
        m_parts.pop_front();
        const bool atEnd = m_parts.empty();
        if (part == "..") {
            // The folder above, which the way here already passed.
            m_here = UniqueFd(m_io, m_io.OpenAt(m_here.Get(), "..", kFolderOnTheWay));
            m_hereReadable = false;
            Walked("..");
            if (!m_here) {
                return CallFailed(errno);
            }
            continue;
        }
        if (!MayGoOnFrom(failure)) {
            return failure;
        }
        const bool fileAtEnd = atEnd && m_policy.end == WalkEnd::RegularFile;
        const bool lookFirst = fileAtEnd && m_policy.pipeAtEnd;
        // The folder that will hold the end is opened for reading, so that it can be flushed.
        const int flags = lookFirst ? O_PATH | O_NOFOLLOW | O_CLOEXEC
                          : fileAtEnd
                              ? m_policy.access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC
                          : atEnd || (m_parts.size() == 1 && m_policy.end == WalkEnd::RegularFile)
                              ? kReadableFolder
                              : kFolderOnTheWay;
        UniqueFd next(m_io, m_io.OpenAt(m_here.Get(), part.c_str(), flags));
        if (!next) {
            const int refused = errno;
            if ((refused == ELOOP || refused == ENOTDIR) && m_policy.links != Links::Never) {
                if (!Follow(part, refused, failure)) {
                    return failure;
                }
                continue;
            }
            if (refused != ENOENT || !m_policy.makeMissingFolders || fileAtEnd) {
                return CallFailed(refused);
            }
            next = Make(part, failure);
            if (!next) {
                return failure;
            }
        }
        struct stat status {};
        if (m_io.Fstat(next.Get(), &status) != 0) {
            return CallFailed(errno);
        }
        // Looked at, not opened: a link there is followed as any other, and only a regular file
        // is opened, through what was found.
        if (lookFirst && S_ISLNK(status.st_mode)) {
            if (m_policy.links == Links::Never) {
                return CallFailed(ELOOP);
            }
            if (!Follow(part, ELOOP, failure)) {
                return failure;
            }
            continue;
        }
        if (lookFirst && S_ISREG(status.st_mode)) {
            next = UniqueFd(m_io, m_io.Open(DescriptorPath(next.Get()).c_str(),
                                            m_policy.access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            if (!next) {
                return CallFailed(errno);
            }
        }
        Walked(part);
        if (atEnd) {
            return Found(part, std::move(next), status);
        }
        m_hereReadable = (flags & O_PATH) == 0;
        m_here = std::move(next);
    }
    // The path ends at a folder already reached: the start, the root, or one above.
    if (m_policy.end == WalkEnd::RegularFile) {
        return CallFailed(EISDIR);
    }
    UniqueFd end(m_io, m_io.OpenAt(m_here.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!end || m_io.Fstat(end.Get(), &status) != 0) {
        return CallFailed(errno);
    }
    return Found(".", std::move(end), status);
}

}  // namespace

std::variant<CheckedFile, WalkFailure> Walk(FileIo& io, const CString& path,
                                            const WalkPolicy& policy, const SharedFd& from) {
    return Walker(io, path, policy).Run(from);
}
