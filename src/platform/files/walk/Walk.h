#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "SharedFd.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <variant>

// The one way the tool finds a file or folder by its path: component by component, each opened
// in the folder before it, links resolved by the walk itself as its policy allows, so that
// nothing found can be swapped on the way for something the policy refuses. Whatever is done to
// what was found goes through the descriptors the walk returns; its path only names it to people.

// Which symbolic links met on the way, or at the end, the walk follows.
enum class Links {
    // None: a link anywhere is refused (ELOOP), as for a path recorded with its links resolved.
    Never,
    // Only a link that belongs to the running user or the administrator, in a folder that
    // belongs to one of them: nobody else can have made it or put it there, so that a member of
    // a shared folder, even in a folder of the member's own, cannot send the walk elsewhere.
    // ELOOP otherwise.
    WhereSafe,
    // Only folders nobody but the running user (and the administrator) can change: each folder
    // on the way is owned by the user or the administrator and closed to others' changes, and a
    // link is followed only when it is the user's or the administrator's.
    ThroughPrivateFolders,
};

// What the walk is to end at.
enum class WalkEnd { RegularFile, Folder };

struct WalkPolicy {
    Links links = Links::Never;
    WalkEnd end = WalkEnd::RegularFile;
    // How a regular file at the end is opened: O_RDONLY or O_RDWR.
    int access = O_RDONLY;
    // Missing folders on the way, and at the end, are made: each 0700 with no ACL, whatever the
    // creation mask or a default ACL above says.
    bool makeMissingFolders = false;
    // A named pipe at the end of a walk to a regular file is taken as well. The end is then
    // looked at before it is opened (O_PATH): a regular file is opened through what was found,
    // and a pipe handed over unopened, to be judged before an open that waits for its writer.
    bool pipeAtEnd = false;
};

// Why a walk stopped short.
struct WalkFailure {
    enum class Kind {
        Call,          // a call failed, or the file system refused: `cause` says how
        OpenToOthers,  // `at`, a folder on the way, may be changed by others (`status`)
        OthersLink,    // `at` is a link of another user's on the way
        NotPrivate,    // the folder at the end may be written by others, or is another's
    };
    Kind kind = Kind::Call;
    int cause = 0;  // the error number, for a failed call
    // What the call was doing: opening a folder on the way, or making a missing one and closing
    // it to others.
    enum class Doing { Opening, Making, ClosingAccess } doing = Doing::Opening;
    CString at;             // the folder or link the walk stopped at, for a refusal
    struct stat status {};  // of `at`, or of the folder at the end
};

// Walks `path` from the folder `from` (none: the current folder; an absolute path starts at the
// root) by `policy`. What was found: the folder that holds the end, the end's name in it, the
// end itself open (a folder at the end is opened for reading) with its status, and its path as
// found: `path` itself, or for a link followed at the end, the real path of the file it led to.
// A regular file (or, with `pipeAtEnd`, a named pipe) is wanted with `WalkEnd::RegularFile`:
// EISDIR for a folder, EINVAL for anything else.
std::variant<CheckedFile, WalkFailure> Walk(FileIo& io, const CString& path,
                                            const WalkPolicy& policy, const SharedFd& from = {});
