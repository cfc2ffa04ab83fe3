#pragma once

#include "CString.h"
#include "DirectoryReader.h"
#include "FileIdentity.h"
#include "FileIo.h"

#include <sys/types.h>
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

// What `vantrel-batch list` is asked to take.
struct FileListRequest {
    std::vector<CString> folders;
    std::vector<CString> includes;  // name globs; none takes every file
    std::vector<CString> excludes;  // name globs
    bool takeBinary = false;
    bool takeHidden = false;   // --hidden: names that begin with "." too
    bool takeIgnored = false;  // --no-ignore: what ignore files leave out too
    bool verbose = false;      // --verbose: each path left out named, rather than counted
};

// Why a path was left out by choice rather than for a failure.
enum class LeftOutReason { Binary, Hidden, VersionControl, Ignored };
inline constexpr std::size_t kLeftOutReasons = 4;

// A path left out, with the line that names it and says why.
struct LeftOut {
    LeftOutReason reason;
    CString text;
};

// The files found, sorted; whether everything could be read and listed; and how many paths were
// left out for each reason (LeftOutReason), a folder counting once for all it holds.
struct FoundFiles {
    std::vector<CString> paths;
    bool complete = true;
    std::array<std::size_t, kLeftOutReasons> leftOut{};
};

// Walks folders for the files a run should work on. Each folder is walked to the bottom, every
// folder below opened in its parent without following a link; symbolic links to folders are not
// followed, and a link to a regular file in the folders walked is taken as the file. A file is
// taken when its name matches an include glob (any, when there are none) and no exclude glob.
//
// Left out by choice, since nobody means to edit them, each told to `leftOut` (when given) and
// counted: a hidden file or folder (its name begins with "."), unless hidden ones are asked for;
// the folders of git, Mercurial and Subversion (.git, .hg, .svn), always; what the ignore files
// leave out (IgnoreRules.h), unless ignored paths are asked for; a file with a zero byte in its
// first 8 KB, unless binary files are asked for. The ignore files are each folder's
// .gitignore and .ignore (the latter with the last word), and .git/info/exclude in a folder that
// holds a .git folder (below them both); above a folder given, those of the folders up to the
// nearest that holds .git, where one does. A file is told of as left out only when the globs
// take its name; a folder left out is told of once and not walked.
//
// Left out for a failure, each with a warning, which makes the list incomplete: a path the list
// cannot hold (a ">" or a line break in it), a file or ignore file that cannot be opened or
// read, a link that leads to no file or to one outside the folders walked, a folder swapped
// while the walk goes on, and a second name of a file already taken (a hard link, a link, or
// overlapping folders), which a run would otherwise rewrite twice. The rewriter's own files
// beside pages (`.NAME.vantrel-…`) are never taken, and never told of. A folder that cannot be
// read is reported and the walk goes on.
//
// The files are opened and read on helper threads where the calls allow it
// (FileIo::SafeFromManyThreads), a folder's, or a share of a large folder's, at a time; what is
// told comes all the same in the order of a walk by one thread.
//
// A path is the folder as given, a "/", and the path below it; under "." it is the path below
// alone. Paths are sorted by their bytes, so that the same tree always gives the same list.
class FileListBuilder {
  public:
    using Warn = std::function<void(const CString&)>;
    using Tell = std::function<void(const LeftOut&)>;

    FileListBuilder(DirectoryReader& reader, FileIo& io, Warn warn, Tell leftOut = {})
        : m_reader(reader), m_io(io), m_warn(std::move(warn)), m_leftOut(std::move(leftOut)) {}

    // A file that is never taken: the list being written.
    void Skip(FileIdentity file) { m_skipped.insert(file); }

    FoundFiles Build(const FileListRequest& request);

  private:
    struct Candidate {
        CString path;
        FileIdentity identity;
    };
    static bool ByPath(const Candidate& a, const Candidate& b) { return a.path < b.path; }
    struct Said;
    struct FolderWork;
    class Helpers;
    class Gathered;
    struct Walker;

    // Looks at each file the walk left in `work`, in the work's folder open as `folder`:
    // whether it is to be taken.
    void LookAtFiles(FolderWork& work, int folder, const FileListRequest& request) const;
    bool Wanted(const CString& name, const FileListRequest& request) const;
    bool FollowLink(const CString& onDisk, const CString& path, bool wanted, struct stat& entry,
                    FolderWork& work) const;
    // Whether a real path lies in one of the folders walked.
    bool InsideWalkedFolders(const CString& real) const;
    enum class Sniffed { Text, Binary, Unreadable };
    // Reads the file `name` in the open `folder`, found `size` bytes long; messages name it by
    // `path`, as the list would.
    Sniffed LooksBinary(int folder, const CString& name, bool isLink, const CString& path,
                        std::size_t size, FolderWork& work) const;

    DirectoryReader& m_reader;
    FileIo& m_io;
    Warn m_warn;
    Tell m_leftOut;
    std::set<FileIdentity> m_skipped;
    std::vector<CString> m_roots;  // the folders walked, all links resolved
};

// A path as a warning line shows it: line breaks and other control bytes written as escapes, so
// that a name can neither break the line nor steer the terminal.
CString PrintablePath(const CString& path);
