#pragma once

#include "CString.h"
#include "DirectoryReader.h"
#include "FileIdentity.h"
#include "FileIo.h"

#include <sys/types.h>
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
};

// The files found, sorted, and whether anything was left out or could not be read.
struct FoundFiles {
    std::vector<CString> paths;
    bool complete = true;
};

// Walks folders for the files a run should work on. Each folder is walked to the bottom, every
// folder below opened in its parent without following a link; symbolic links to folders are not
// followed, and a link to a regular file in the folders walked is taken as the file. A file is
// taken when its name matches an include glob (any, when there are none) and no exclude glob. Left
// out, each with a warning: a path the list cannot hold (a ">" or a line break in it), a file with
// a zero byte in its first 8 KB (unless binary files are asked for), a file that cannot be opened,
// a link that leads to no file or to one outside the folders walked, a folder swapped while the
// walk goes on, and a second name of a file already taken (a hard link, a link, or overlapping
// folders), which a run would otherwise rewrite twice. The rewriter's own files beside pages
// (`.NAME.vantrel-…`) are never taken, with no warning. A folder that cannot be read is reported
// and the walk goes on.
//
// A path is the folder as given, a "/", and the path below it; under "." it is the path below
// alone. Paths are sorted by their bytes, so that the same tree always gives the same list.
class FileListBuilder {
  public:
    using Warn = std::function<void(const CString&)>;

    FileListBuilder(DirectoryReader& reader, FileIo& io, Warn warn)
        : m_reader(reader), m_io(io), m_warn(std::move(warn)) {}

    // A file that is never taken: the list being written.
    void Skip(FileIdentity file) { m_skipped.insert(file); }

    FoundFiles Build(const FileListRequest& request);

  private:
    struct Candidate {
        CString path;
        FileIdentity identity;
    };

    void Walk(const CString& top, const FileListRequest& request, std::vector<Candidate>& found,
              bool& complete);
    void WalkOpen(int folder, const CString& onDiskFolder, const CString& listed,
                  const FileListRequest& request, std::vector<Candidate>& found, bool& complete);
    bool Wanted(const CString& name, const FileListRequest& request) const;
    bool FollowLink(const CString& onDisk, const CString& path, bool wanted, struct stat& entry,
                    bool& complete);
    // Whether a real path lies in one of the folders walked.
    bool InsideWalkedFolders(const CString& real) const;
    // Reads the file `name` in the open `folder`; warnings name it by `path`, as the list would.
    bool LooksBinary(int folder, const CString& name, bool isLink, const CString& path,
                     bool& complete);

    DirectoryReader& m_reader;
    FileIo& m_io;
    Warn m_warn;
    std::set<FileIdentity> m_skipped;
    std::vector<CString> m_roots;  // the folders walked, all links resolved
};

// A path as a warning line shows it: line breaks and other control bytes written as escapes, so
// that a name can neither break the line nor steer the terminal.
CString PrintablePath(const CString& path);
