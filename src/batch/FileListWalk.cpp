#include "FileListWalk.h"

#include "FileBytes.h"
#include "FileErrorText.h"
#include "FileListGathered.h"
#include "FileListHelpers.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace {

// An ignore file is a few lines; one longer than this is no ignore file of anybody's, and is not
// read.
constexpr std::size_t kMostIgnoreFileBytes = 16 << 20;

// The shares of the walk read but not yet told at most, each holding its folder's descriptor:
// past them, the walk waits for the helpers.
constexpr std::size_t kMostWaiting = 64;

// The files of one folder a helper looks at in one go, so that the helpers share a large folder.
constexpr std::size_t kMostFilesAShare = 256;

// The folders of git, Mercurial and Subversion: never pages, hidden or not.
bool IsVersionControlName(std::string_view name) {
    return name == ".git" || name == ".hg" || name == ".svn";
}

}  // namespace

void FileListBuilder::Walker::Warn(CString warning) {
    FolderWork& work = pending.emplace_back();
    work.said.push_back({std::nullopt, std::move(warning)});
    work.complete = false;
    work.done.store(true, std::memory_order_relaxed);
    Collect();
}

void FileListBuilder::Walker::Collect() {
    while (!pending.empty() && pending.front().done.load(std::memory_order_acquire)) {
        FolderWork& work = pending.front();
        if (work.failure) {
            std::rethrow_exception(work.failure);
        }
        for (const Said& said : work.said) {
            if (!said.leftOut) {
                builder.m_warn(said.text);
                continue;
            }
            ++result.leftOut[static_cast<std::size_t>(*said.leftOut)];
            if (builder.m_leftOut) {
                builder.m_leftOut({*said.leftOut, said.text});
            }
        }
        result.complete = result.complete && work.complete;
        found.Add(std::move(work.found));
        pending.pop_front();
    }
}

void FileListBuilder::Walker::ReadRuleFile(int folder, const CString& name, const CString& shown,
                                           std::size_t base, std::vector<Said>& said,
                                           bool& complete) {
    FileIo& io = builder.m_io;
    // An ignore file that is a link is not followed, as git does not follow one.
    const UniqueFd fd(io, folder < 0
                              ? io.Open(name.c_str(), kListOpenFlags | O_NOFOLLOW)
                              : io.OpenAt(folder, name.c_str(), kListOpenFlags | O_NOFOLLOW));
    const auto unread = [&](const CString& cause) {
        said.push_back({std::nullopt, "не удаётся прочитать файл правил " + PrintablePath(shown) +
                                          ": " + cause + "; его правила не применены"});
        complete = false;
    };
    struct stat status {};
    if (!fd) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            unread(CauseText(errno));
        }
        return;
    }
    if (io.Fstat(fd.Get(), &status) != 0) {
        unread(CauseText(errno));
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        return;  // a folder or a pipe of that name holds no rules
    }
    CString content;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > kMostIgnoreFileBytes) {
        unread("он больше 16 МБ");
        return;
    }
    if (const int error = ReadAtMost(io, fd.Get(), content, size, kMostIgnoreFileBytes);
        error != 0) {
        unread(error == EFBIG ? CString("он больше 16 МБ") : CauseText(error));
        return;
    }
    rules.Push(IgnoreList::Parse(content, PrintablePath(shown)), base);
}

void FileListBuilder::Walker::ReadRules(int folder,
                                        const std::vector<DirectoryReader::Entry>& entries,
                                        const CString& listed, std::size_t base, FolderWork& work) {
    const auto holds = [&entries](std::string_view name) {
        return std::any_of(entries.begin(), entries.end(),
                           [name](const DirectoryReader::Entry& e) { return e.name == name; });
    };
    FileIo& io = builder.m_io;
    if (holds(".git")) {
        // A repository's own rules, below those of its files.
        const UniqueFd git(io,
                           io.OpenAt(folder, ".git", kListOpenFlags | O_DIRECTORY | O_NOFOLLOW));
        const UniqueFd info(
            io, git ? io.OpenAt(git.Get(), "info", kListOpenFlags | O_DIRECTORY | O_NOFOLLOW) : -1);
        if (info) {
            ReadRuleFile(info.Get(), "exclude", JoinPath(listed, ".git/info/exclude"), base,
                         work.said, work.complete);
        }
    }
    for (const char* name : {".gitignore", ".ignore"}) {
        if (holds(name)) {
            ReadRuleFile(folder, name, JoinPath(listed, name), base, work.said, work.complete);
        }
    }
}

void FileListBuilder::Walker::ReadRulesAbove(const CString& top) {
    FileIo& io = builder.m_io;
    struct stat status {};
    const auto holdsGit = [&](const CString& folder) {
        return io.Lstat(JoinPath(folder, ".git").c_str(), &status) == 0;
    };
    if (top.empty() || top.front() != '/' || holdsGit(top)) {
        return;
    }
    CString root = top;
    do {
        const CString up = FolderOf(root);
        if (up == root) {
            return;  // no repository above
        }
        root = up;
    } while (!holdsGit(root));
    below = top.substr(root == "/" ? 1 : root.size() + 1);
    std::vector<Said> said;
    bool complete = true;
    // The root's folder and each below it down to the folder given, which the walk reads.
    CString folder = root;
    std::size_t base = 0;
    ReadRuleFile(-1, JoinPath(root, ".git/info/exclude"), JoinPath(root, ".git/info/exclude"), 0,
                 said, complete);
    for (;;) {
        for (const char* name : {".gitignore", ".ignore"}) {
            const CString path = JoinPath(folder, name);
            ReadRuleFile(-1, path, path, base, said, complete);
        }
        const std::size_t next = below.find('/', base);
        if (next == CString::npos) {
            break;
        }
        folder = JoinPath(root, std::string_view(below).substr(0, next));
        base = next + 1;
    }
    for (Said& line : said) {
        Warn(std::move(line.text));
    }
}

void FileListBuilder::Walker::Top(const CString& top) {
    FileIo& io = builder.m_io;
    // Found as the run finds a page's folder, a link on the way followed only where safe.
    auto walked = ::Walk(io, top, {Links::WhereSafe, WalkEnd::Folder});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        const int cause = failure->cause;
        Warn("не удаётся прочитать папку " + PrintablePath(top) + ": " +
             (cause == ENOTDIR ? CString("это не папка") : CauseText(cause)));
        return;
    }
    rules.PopTo(0);
    below.clear();
    if (!request.takeIgnored) {
        if (const auto real = io.RealPath(top.c_str())) {
            ReadRulesAbove(*real);
        }
    }
    // Paths under "." are named from the current folder itself, as the list's own are.
    const CString prefix = top == "." || top == "./" ? CString() : top;
    Folder(SharedFd(std::move(std::get<CheckedFile>(walked).file)), top, prefix);
}

// Each folder below is opened in its parent without following a link, and taken only when it
// is the very folder its entry was seen to be, so that a folder swapped for a link while the
// walk goes on is never walked.
void FileListBuilder::Walker::Folder(const SharedFd& folder, const CString& onDisk,
                                     const CString& listed) {
    FileIo& io = builder.m_io;
    std::vector<DirectoryReader::Entry> entries;
    if (const int error = builder.m_reader.ListWithTypes(onDisk, folder.Get(), entries);
        error != 0) {
        Warn("не удаётся прочитать папку " + PrintablePath(onDisk) + ": " + CauseText(error));
        return;
    }
    FolderWork& work = pending.emplace_back();
    work.folder = folder;
    work.onDisk = onDisk;
    work.listed = listed;
    const std::size_t depth = rules.Depth();
    const std::size_t base = below.empty() ? 0 : below.size() + 1;
    if (!request.takeIgnored) {
        ReadRules(folder.Get(), entries, listed, base, work);
    }
    std::vector<std::pair<CString, struct stat>> folders;
    std::vector<FolderWork::Entry> toLook;
    for (DirectoryReader::Entry& entry : entries) {
        const CString& name = entry.name;
        struct stat status {};
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_DIR || entry.type == DT_UNKNOWN) {
            if (io.FstatAt(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                builder.m_skipped.contains(IdentityOf(status))) {
                continue;  // gone since the folder was read, or never to be taken
            }
            isFolder = S_ISDIR(status.st_mode);
            if (!isFolder && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
                continue;
            }
        } else if (entry.type != DT_REG && entry.type != DT_LNK) {
            continue;  // a pipe, a socket or a device is never a page
        }
        // The tool's own files beside a page are never pages themselves.
        if (!isFolder && rewriting::IsOwnFileName(name)) {
            continue;
        }
        // A file the globs do not take is left out with nothing to say; a folder left out may
        // hold files they would.
        const bool told = isFolder || builder.Wanted(name, request);
        const CString what = isFolder ? "папка " : "файл ";
        const auto leaveOut = [&](LeftOutReason reason, const CString& text) {
            if (told) {
                toLook.push_back(
                    {{}, Said{reason, what + PrintablePath(JoinPath(listed, name)) + text}});
            }
        };
        if (IsVersionControlName(name)) {
            leaveOut(LeftOutReason::VersionControl,
                     isFolder ? " — папка системы контроля версий; пропущена"
                              : " — файл системы контроля версий; пропущен");
            continue;
        }
        if (!request.takeHidden && name.starts_with('.')) {
            leaveOut(LeftOutReason::Hidden, isFolder ? " скрыта; пропущена, --hidden берёт и такие"
                                                     : " скрыт; пропущен, --hidden берёт и такие");
            continue;
        }
        if (!request.takeIgnored && told && !rules.Empty()) {
            scratch = below;
            if (!scratch.empty()) {
                scratch += '/';
            }
            const std::size_t nameStart = scratch.size();
            scratch += name;
            const auto decision = rules.Decide(scratch, nameStart, isFolder);
            if (decision && decision->LeavesOut()) {
                leaveOut(LeftOutReason::Ignored,
                         CString(isFolder ? " исключена" : " исключён") + " правилом «" +
                             PrintablePath(decision->rule->pattern.Text()) + "» (" +
                             decision->list->Source() + ":" + std::to_string(decision->rule->line) +
                             "); " + (isFolder ? "пропущена" : "пропущен") +
                             ", --no-ignore берёт и такие");
                continue;
            }
        }
        if (isFolder) {
            folders.emplace_back(std::move(entry.name), status);
        } else if (told) {
            toLook.push_back({std::move(entry.name), std::nullopt});
        }
    }
    // The files of a large folder are shared out among the helpers, and told in order.
    FolderWork* share = &work;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(toLook.size(), start + kMostFilesAShare);
        share->entries.assign(std::make_move_iterator(toLook.begin() + start),
                              std::make_move_iterator(toLook.begin() + end));
        helpers.Give(*share);
        Collect();
        while (pending.size() >= kMostWaiting) {
            helpers.WaitFor(pending.front());
            Collect();
        }
        if (end == toLook.size()) {
            break;
        }
        start = end;
        share = &pending.emplace_back();
        share->folder = folder;
        share->onDisk = onDisk;
        share->listed = listed;
    }
    // The last folder met is walked first, as a stack of folders would take them.
    for (auto next = folders.rbegin(); next != folders.rend(); ++next) {
        const auto& [name, seen] = *next;
        const CString onDiskChild = JoinPath(onDisk, name);
        UniqueFd child(io, io.OpenAt(folder.Get(), name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!child || io.Fstat(child.Get(), &opened) != 0 || !SameFile(opened, seen)) {
            const int error = child ? ESTALE : errno;
            Warn("не удаётся прочитать папку " + PrintablePath(onDiskChild) + ": " +
                 (error == ELOOP || error == ENOTDIR || error == ESTALE
                      ? CString("её подменили во время обхода")
                      : CauseText(error)));
            continue;
        }
        const std::size_t belowSize = below.size();
        if (!below.empty()) {
            below += '/';
        }
        below += name;
        Folder(SharedFd(std::move(child)), onDiskChild, JoinPath(listed, name));
        below.resize(belowSize);
    }
    rules.PopTo(depth);
}
