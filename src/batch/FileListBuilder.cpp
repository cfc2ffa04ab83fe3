#include "FileListBuilder.h"

#include "FileBytes.h"
#include "FileErrorText.h"
#include "HexDigits.h"
#include "IgnoreRules.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

// How much of a file is looked at to tell a binary file from a text.
constexpr std::size_t kSniffBytes = 8192;

// An ignore file is a few lines; one longer than this is no ignore file of anybody's, and is not
// read.
constexpr std::size_t kMostIgnoreFileBytes = 16 << 20;

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool ListCanHold(const CString& path) {
    return path.find_first_of(">\r\n") == CString::npos;
}

// The folders of git, Mercurial and Subversion: never pages, hidden or not.
bool IsVersionControlName(std::string_view name) {
    return name == ".git" || name == ".hg" || name == ".svn";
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

// A line to tell: a warning, or a path left out.
struct FileListBuilder::Said {
    std::optional<LeftOutReason> leftOut;  // none for a warning
    CString text;
};

// One folder's share of the walk. The walk fills in the entries of the folder that are files to
// look at, and the paths it left out itself, in the folder's order; the files are then looked
// at, and what the work has to say is told.
struct FileListBuilder::FolderWork {
    struct Entry {
        CString name;
        std::optional<Said> leftOut;  // a path the walk left out, told in its place
    };

    CString onDisk;  // the folder's path
    CString listed;  // and the path the list gives it
    std::vector<Entry> entries;
    std::vector<Said> said;
    std::vector<Candidate> found;
    bool complete = true;
};

// The walk of the folders given: the folders, and the ignore files in force.
struct FileListBuilder::Walker {
    FileListBuilder& builder;
    const FileListRequest& request;
    std::vector<Candidate>& found;
    FoundFiles& result;
    IgnoreStack rules;
    // The path of the folder being walked from the folder of the outermost ignore file in
    // force, as the ignore files' patterns see it.
    CString below;
    CString scratch;

    void Top(const CString& top);
    void Folder(int folder, const CString& onDisk, const CString& listed);
    // The ignore files of a folder open as `folder`, whose names in paths begin at `base`.
    void ReadRules(int folder, const std::vector<DirectoryReader::Entry>& entries,
                   const CString& listed, std::size_t base, FolderWork& work);
    // The ignore files of the folders above the real path `top` up to the nearest that holds
    // .git, if one does; `below` becomes the path of `top` from there.
    void ReadRulesAbove(const CString& top);
    // The rules of the ignore file `name` in `folder` (-1: `name` is a path), named `shown`.
    void ReadRuleFile(int folder, const CString& name, const CString& shown, std::size_t base,
                      std::vector<Said>& said, bool& complete);
    void Warn(CString warning);
    // Tells what `work` has to say, and takes its files.
    void Tell(FolderWork& work);
};

bool FileListBuilder::Wanted(const CString& name, const FileListRequest& request) const {
    const auto matches = [&name](const CString& glob) {
        return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
    };
    return (request.includes.empty() ||
            std::any_of(request.includes.begin(), request.includes.end(), matches)) &&
           std::none_of(request.excludes.begin(), request.excludes.end(), matches);
}

FileListBuilder::Sniffed FileListBuilder::LooksBinary(int folder, const CString& name, bool isLink,
                                                      const CString& path, FolderWork& work) const {
    // A link is followed here as the run will follow it; any other name is opened as it is.
    const UniqueFd fd(m_io,
                      m_io.OpenAt(folder, name.c_str(), kOpenFlags | (isLink ? 0 : O_NOFOLLOW)));
    if (!fd) {
        work.said.push_back({std::nullopt, "не удаётся открыть файл " + PrintablePath(path) + ": " +
                                               CauseText(errno) + "; пропущен"});
        work.complete = false;
        return Sniffed::Unreadable;
    }
    CString head;
    if (const int error = ReadAll(m_io, fd.Get(), head, kSniffBytes, kSniffBytes); error != 0) {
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
            const Sniffed sniffed = LooksBinary(folder, name, isLink, path, work);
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
}

void FileListBuilder::Walker::Warn(CString warning) {
    builder.m_warn(warning);
    result.complete = false;
}

void FileListBuilder::Walker::Tell(FolderWork& work) {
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
    found.insert(found.end(), std::make_move_iterator(work.found.begin()),
                 std::make_move_iterator(work.found.end()));
}

void FileListBuilder::Walker::ReadRuleFile(int folder, const CString& name, const CString& shown,
                                           std::size_t base, std::vector<Said>& said,
                                           bool& complete) {
    FileIo& io = builder.m_io;
    // An ignore file that is a link is not followed, as git does not follow one.
    const UniqueFd fd(io, folder < 0 ? io.Open(name.c_str(), kOpenFlags | O_NOFOLLOW)
                                     : io.OpenAt(folder, name.c_str(), kOpenFlags | O_NOFOLLOW));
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
        const UniqueFd git(io, io.OpenAt(folder, ".git", kOpenFlags | O_DIRECTORY | O_NOFOLLOW));
        const UniqueFd info(
            io, git ? io.OpenAt(git.Get(), "info", kOpenFlags | O_DIRECTORY | O_NOFOLLOW) : -1);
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
    Folder(std::get<CheckedFile>(walked).file.Get(), top, prefix);
}

// Each folder below is opened in its parent without following a link, and taken only when it
// is the very folder its entry was seen to be, so that a folder swapped for a link while the
// walk goes on is never walked.
void FileListBuilder::Walker::Folder(int folder, const CString& onDisk, const CString& listed) {
    FileIo& io = builder.m_io;
    std::vector<DirectoryReader::Entry> entries;
    if (const int error = builder.m_reader.ListWithTypes(onDisk, folder, entries); error != 0) {
        Warn("не удаётся прочитать папку " + PrintablePath(onDisk) + ": " + CauseText(error));
        return;
    }
    FolderWork work;
    work.onDisk = onDisk;
    work.listed = listed;
    const std::size_t depth = rules.Depth();
    const std::size_t base = below.empty() ? 0 : below.size() + 1;
    if (!request.takeIgnored) {
        ReadRules(folder, entries, listed, base, work);
    }
    std::vector<std::pair<CString, struct stat>> folders;
    for (DirectoryReader::Entry& entry : entries) {
        const CString& name = entry.name;
        struct stat status {};
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_DIR || entry.type == DT_UNKNOWN) {
            if (io.FstatAt(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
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
                work.entries.push_back(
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
            work.entries.push_back({std::move(entry.name), std::nullopt});
        }
    }
    builder.LookAtFiles(work, folder, request);
    Tell(work);
    // The last folder met is walked first, as a stack of folders would take them.
    for (auto next = folders.rbegin(); next != folders.rend(); ++next) {
        const auto& [name, seen] = *next;
        const CString onDiskChild = JoinPath(onDisk, name);
        UniqueFd child(
            io, io.OpenAt(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
        Folder(child.Get(), onDiskChild, JoinPath(listed, name));
        below.resize(belowSize);
    }
    rules.PopTo(depth);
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
    Walker walker{*this, request, found, result, {}, {}, {}};
    for (const CString& folder : request.folders) {
        walker.Top(folder);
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
