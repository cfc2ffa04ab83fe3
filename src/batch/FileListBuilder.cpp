#include "FileListBuilder.h"

#include "FileBytes.h"
#include "FileErrorText.h"
#include "HexDigits.h"
#include "IgnoreRules.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "SharedFd.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <variant>

namespace {

// How much of a file is looked at to tell a binary file from a text.
constexpr std::size_t kSniffBytes = 8192;

// An ignore file is a few lines; one longer than this is no ignore file of anybody's, and is not
// read.
constexpr std::size_t kMostIgnoreFileBytes = 16 << 20;

// The shares of the walk read but not yet told at most, each holding its folder's descriptor:
// past them, the walk waits for the helpers.
constexpr std::size_t kMostWaiting = 64;

// The files of one folder a helper looks at in one go, so that the helpers share a large folder.
constexpr std::size_t kMostFilesAShare = 256;

// Past this many, more helpers only wait for one another in the kernel.
constexpr unsigned kMostHelpers = 8;

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool ListCanHold(const CString& path) {
    return path.find_first_of(">\r\n") == CString::npos;
}

// The folders of git, Mercurial and Subversion: never pages, hidden or not.
bool IsVersionControlName(std::string_view name) {
    return name == ".git" || name == ".hg" || name == ".svn";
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

// A line to tell: a warning, or a path left out.
struct FileListBuilder::Said {
    std::optional<LeftOutReason> leftOut;  // none for a warning
    CString text;
};

// One folder's share of the walk (all of it, or some of its files), or a warning of the walk's own,
// kept in the order of the walk until it is told. The walk fills in the entries of the folder that
// are files to look at, and the paths it left out itself, in the folder's order; a helper then
// looks at the files.
struct FileListBuilder::FolderWork {
    struct Entry {
        CString name;
        std::optional<Said> leftOut;  // a path the walk left out, told in its place
    };

    SharedFd folder;  // let go on the walk's thread, once told
    CString onDisk;   // the folder's path
    CString listed;   // and the path the list gives it
    std::vector<Entry> entries;
    std::vector<Said> said;
    std::vector<Candidate> found;
    bool complete = true;
    std::exception_ptr failure;  // memory that ran out on a helper
    std::atomic<bool> done{false};
};

// ThreadSanitizer follows descriptors by number for the whole process, so a number handed out in
// two tables of their own reads to it as one descriptor shared: its builds keep one table.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerTracksDescriptors = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizerTracksDescriptors = true;
#else
constexpr bool kSanitizerTracksDescriptors = false;
#endif
#else
constexpr bool kSanitizerTracksDescriptors = false;
#endif

// The threads that look at the files of the folders the walk leaves them, each folder by one
// helper; with none, the walk looks at each itself at once.
//
// Each helper opens and closes a file for every file it looks at, and the kernel hands out
// descriptors from a table under one lock: helpers that share the process's table queue for it. So
// each takes a table of its own where it can (unshare), and reaches a folder the walk opened by
// opening it again through /proc, which leads to the very folder open there, whatever its path
// leads to by now; a helper never closes a descriptor of the walk's. Where /proc does not serve,
// the helpers share the walk's table.
class FileListBuilder::Helpers {
  public:
    Helpers(unsigned count, FileIo& io, std::function<void(FolderWork&, int)> look)
        : m_io(io), m_look(std::move(look)) {
        if (count == 0) {
            return;
        }
        m_ownTables = Reopens() && !kSanitizerTracksDescriptors;
        try {
            for (unsigned i = 0; i < count; ++i) {
                m_threads.emplace_back([this] { Serve(); });
            }
        } catch (const std::system_error&) {
            // The system would start no more threads: the helpers started do the work.
        } catch (...) {
            Finish();
            throw;
        }
    }
    ~Helpers() { Finish(); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Has `work` looked at, by a helper when there is one; it keeps its folder open until it is
    // told, on the walk's thread, since a helper with a table of its own cannot close it.
    void Give(FolderWork& work) {
        if (work.entries.empty() || m_threads.empty()) {
            Look(work, work.folder.Get());
            return;
        }
        {
            const std::lock_guard hold(m_lock);
            m_waiting.push_back(&work);
        }
        m_wake.notify_one();
    }

    // Waits until a helper is done with `work`.
    void WaitFor(const FolderWork& work) {
        std::unique_lock hold(m_lock);
        m_finished.wait(hold, [&work] { return work.done.load(std::memory_order_acquire); });
    }

    // Waits until every folder given is looked at.
    void Finish() {
        {
            const std::lock_guard hold(m_lock);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

  private:
    // The walk's descriptor `fd` as /proc names it.
    CString ProcPath(int fd) const {
        return "/proc/self/task/" + std::to_string(m_walkThread) + "/fd/" + std::to_string(fd);
    }

    // Whether a folder open on the walk's thread can be opened again through /proc.
    bool Reopens() const {
        const UniqueFd root(m_io, m_io.Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd again(m_io,
                             root ? m_io.Open(ProcPath(root.Get()).c_str(), kFolderFlags) : -1);
        return static_cast<bool>(again);
    }

    void Serve() {
        const bool ownTable = m_ownTables && ::unshare(CLONE_FILES) == 0;
        for (;;) {
            FolderWork* work = nullptr;
            {
                std::unique_lock hold(m_lock);
                m_wake.wait(hold, [this] { return m_closing || !m_waiting.empty(); });
                if (m_waiting.empty()) {
                    return;
                }
                work = m_waiting.front();
                m_waiting.pop_front();
            }
            if (!ownTable) {
                Look(*work, work->folder.Get());
                continue;
            }
            const UniqueFd folder(m_io,
                                  m_io.Open(ProcPath(work->folder.Get()).c_str(), kFolderFlags));
            if (!folder) {
                const int error = errno;
                work->said.push_back({std::nullopt, "не удаётся прочитать папку " +
                                                        PrintablePath(work->onDisk) + ": " +
                                                        CauseText(error)});
                work->complete = false;
                work->entries = {};
            }
            Look(*work, folder.Get());
        }
    }

    void Look(FolderWork& work, int folder) {
        try {
            if (!work.entries.empty()) {
                m_look(work, folder);
            }
        } catch (...) {
            work.failure = std::current_exception();
        }
        work.entries = {};
        work.done.store(true, std::memory_order_release);
        // Taken and let go, so that a walk about to wait cannot miss the news.
        { const std::lock_guard hold(m_lock); }
        m_finished.notify_all();
    }

    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    FileIo& m_io;
    std::function<void(FolderWork&, int)> m_look;
    const pid_t m_walkThread = ::gettid();
    bool m_ownTables = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<FolderWork*> m_waiting;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// The files taken, as the walk tells them folder by folder, each folder's sorted by path by its
// helper: merged into one sorted run while the walk waits for the helpers, so that little is left
// to merge when it ends; and the files met under more than one path.
class FileListBuilder::Gathered {
  public:
    void Add(std::vector<Candidate> run) {
        if (run.empty()) {
            return;
        }
        for (const Candidate& file : run) {
            if (!m_seen.insert(file.identity).second) {
                m_repeated.insert(file.identity);
            }
        }
        m_runs.push_back(std::move(run));
        // Each run is kept more than twice as long as the one after it, so that there are few, and
        // each file is merged few times.
        while (m_runs.size() >= 2 && m_runs[m_runs.size() - 2].size() <= 2 * m_runs.back().size()) {
            MergeLastTwo();
        }
    }

    // Every file, sorted by path.
    std::vector<Candidate> Take() {
        while (m_runs.size() >= 2) {
            MergeLastTwo();
        }
        return m_runs.empty() ? std::vector<Candidate>() : std::move(m_runs.front());
    }

    // Whether a file was met under more than one path (or one path twice).
    bool Repeated(const FileIdentity& file) const { return m_repeated.contains(file); }

  private:
    void MergeLastTwo() {
        std::vector<Candidate> later = std::move(m_runs.back());
        m_runs.pop_back();
        std::vector<Candidate>& earlier = m_runs.back();
        std::vector<Candidate> merged;
        merged.reserve(earlier.size() + later.size());
        std::merge(std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()),
                   std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()),
                   std::back_inserter(merged), ByPath);
        earlier = std::move(merged);
    }

    std::vector<std::vector<Candidate>> m_runs;
    std::unordered_set<FileIdentity, FileIdentityHash> m_seen;
    std::unordered_set<FileIdentity, FileIdentityHash> m_repeated;
};

// The walk of the folders given, by one thread: the folders, the ignore files in force, and the
// folders' work not yet told.
struct FileListBuilder::Walker {
    FileListBuilder& builder;
    const FileListRequest& request;
    Helpers& helpers;
    std::deque<FolderWork>& pending;
    Gathered& found;
    FoundFiles& result;
    IgnoreStack rules;
    // The path of the folder being walked from the folder of the outermost ignore file in
    // force, as the ignore files' patterns see it.
    CString below;
    CString scratch;

    void Top(const CString& top);
    void Folder(const SharedFd& folder, const CString& onDisk, const CString& listed);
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
    // Tells the work at the front whose files are looked at, in order.
    void Collect();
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
                                                      const CString& path, std::size_t size,
                                                      FolderWork& work) const {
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
