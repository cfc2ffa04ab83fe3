#pragma once

#include "FileIo.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <optional>
#include <vector>

// Who besides its owner may change a file or folder, and which files the tool may take for its
// own: one rule for every place that must tell.

// Whether users other than its owner may write the file or folder: its group or everybody.
bool OthersMayWrite(const struct stat& status);

// Who may write a file or folder besides its owner (who may always give itself the right), as
// its permission bits and its access ACL say: the ACL's entries for named users and groups, and
// for the file's group, are those its mask lets through.
struct WriteAccess {
    uid_t owner = 0;
    gid_t group = 0;
    bool groupWrites = false;
    bool othersWrite = false;
    struct Entry {
        unsigned int id = 0;  // a user's or a group's
        bool writes = false;
    };
    std::vector<Entry> users;
    std::vector<Entry> groups;
};

// The write access the permission bits alone give, for a file with no ACL beyond them.
WriteAccess WriteAccessByMode(const struct stat& status);
// The write access of the open file `fd` of `status`, its ACL read through the descriptor;
// nothing, with errno set, when the ACL cannot be read.
std::optional<WriteAccess> WriteAccessOf(FileIo& io, int fd, const struct stat& status);

// Whether anybody but the owner may write, by the ACL as well as the bits.
bool OthersMayWrite(const WriteAccess& access);

// Whether `user` may write the file, as the kernel decides it for that user: its owner; else the
// ACL's entry naming the user; else any of the user's groups the file's group or a named group's
// entry lets write (when one of them names the user's groups and none lets write, the user may
// not); else everybody's bits. The running user, whose run asks, always may. False for a group
// member the system does not know.
bool MayWrite(uid_t user, const WriteAccess& access);

// Whether everybody who may write the folder of write access `folder`, but the running user and
// the administrator, could write the file of write access `file` themselves: the folder's owner,
// each user its ACL names, as MayWrite decides; its group, each group its ACL names, and
// everybody, as a whole, when the file lets that group or everybody write. The kernel lets
// nobody give a file a second name they could not write (fs.protected_hardlinks), but not every
// system turns that on: where it is off, a writer of the folder can put a second name of any
// file there, and this is the rule kept in its place.
bool FolderWritersMayWrite(const WriteAccess& folder, const WriteAccess& file);

// Whether the file open as `fd`, of `status`, may be written where it stands in the folder open
// as `folder`: 0 when it has one name, or when every writer of the folder could write it
// (FolderWritersMayWrite); ENOTUNIQ when it has several names and one who may write the folder
// could not write it, so that the name there may be a second one given to a file that writer may
// not change; the error number when the folder's or the file's access cannot be read.
int SeveralNamesRefusal(FileIo& io, int folder, int fd, const struct stat& status);

// Whether the file found, at one of the tool's own names beside the page whose write access is
// `page`, can be one the tool left there for that page, to be removed: a regular file with one
// name, owned by somebody who may write the page, that other users may write no more than they
// may write the page (a new version carries its page's mode). Anything else there is not the
// tool's to remove.
bool LeftForPage(const struct stat& found, const struct stat& pageStatus, const WriteAccess& page);

// Whether the file is one of the running user's private files: a regular file with one name,
// owned by the running user, that no other user may write (an ACL that lets anybody else write
// shows in the bits, as its mask). Only such a copy of a page's old content is trusted: a file
// another user owns, or may write, holds whatever that user put there, a record of the page
// included.
bool IsOwnPrivateFile(const struct stat& status);
