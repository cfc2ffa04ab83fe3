/*
 * Works out who can write a file or folder from its mode bits and its POSIX access ACL, and judges
 * from that which files may be written in place or removed. WriteAccessOf starts from the answer
 * of WriteAccessByMode and refines it with the ACL; MayWrite and FolderWritersMayWrite then ask
 * their questions of that result alone. SeveralNamesRefusal reads the access of both folder and
 * file and compares them. A failed read travels as an empty optional with its cause in errno, so
 * errno must be used before another call can change it.
 */
#include "WhoMayWrite.h"

#include "AclHandle.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Whether the user `user` belongs to the group `group`, as its primary group or one of its
// others; false when the user is unknown.
bool UserInGroup(uid_t user, gid_t group) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user gives a zero return with `found` null, so both are tested. The strings of
    // `entry` lie in `buffer`, which must live until getgrouplist has used the name.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too short, getgrouplist stores the needed number in `count`. With 100
    // groups the first call fails at 64, the list grows to 164, and the second call fits; the
    // spare 64 covers groups added between calls.
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 64);
        count = static_cast<int>(groups.size());
    }
    // Unused places hold zero, which would pass for membership of group 0 if they were not cut
    // off.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The write bits of users other than the owner.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool RegularWithOneName(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

bool OthersMayWrite(const struct stat& status) {
    return (status.st_mode & kOthersWrite) != 0;
}

WriteAccess WriteAccessByMode(const struct stat& status) {
    WriteAccess access;
    access.owner = status.st_uid;
    access.group = status.st_gid;
    access.groupWrites = (status.st_mode & S_IWGRP) != 0;
    access.othersWrite = (status.st_mode & S_IWOTH) != 0;
    return access;
}

std::optional<WriteAccess> WriteAccessOf(FileIo& io, int fd, const struct stat& status) {
    WriteAccess access = WriteAccessByMode(status);
    const Acl acl(io.AclGetFd(fd));
    if (!acl) {
        // A file system without ACLs leaves the mode bits as the whole answer; another failure is
        // passed on through errno.
        return AclUnsupported(errno) ? std::optional(access) : std::nullopt;
    }
    if (acl_equiv_mode(acl.get(), nullptr) == 0) {
        return access;
    }
    // With an extended ACL the group bits of the mode show the mask, not the owning group's entry.
    // Given group r--, mask rw- and user 1000 rw-, the mode says the group writes, yet only user
    // 1000 does.
    bool maskLetsWrite = true;
    bool groupEntryWrites = access.groupWrites;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0) {
            return std::nullopt;
        }
        const bool writes = acl_get_perm(permissions, ACL_WRITE) == 1;
        if (tag == ACL_MASK) {
            maskLetsWrite = writes;
        } else if (tag == ACL_GROUP_OBJ) {
            groupEntryWrites = writes;
        } else if (tag == ACL_USER || tag == ACL_GROUP) {
            void* qualifier = acl_get_qualifier(entry);
            if (qualifier == nullptr) {
                return std::nullopt;
            }
            // The qualifier is an allocated copy, so the id is taken out before it is freed.
            const unsigned int id =
                tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
            acl_free(qualifier);
            (tag == ACL_USER ? access.users : access.groups).push_back({id, writes});
        }
    }
    // The mask is applied only after the loop, since its entry may come after those it limits. It
    // does not bind the entry for everybody, so othersWrite stays as the mode gave it.
    access.groupWrites = groupEntryWrites && maskLetsWrite;
    for (auto* entries : {&access.users, &access.groups}) {
        for (WriteAccess::Entry& named : *entries) {
            named.writes = named.writes && maskLetsWrite;
        }
    }
    return access;
}

bool OthersMayWrite(const WriteAccess& access) {
    const auto writes = [](const WriteAccess::Entry& entry) { return entry.writes; };
    return access.groupWrites || access.othersWrite ||
           std::any_of(access.users.begin(), access.users.end(), writes) ||
           std::any_of(access.groups.begin(), access.groups.end(), writes);
}

bool MayWrite(uid_t user, const WriteAccess& access) {
    if (user == access.owner || user == ::geteuid()) {
        return true;
    }
    // A named entry settles the matter even when it refuses: user 1000 with r-- may not write,
    // though everybody else may.
    for (const WriteAccess::Entry& named : access.users) {
        if (named.id == user) {
            return named.writes;
        }
    }
    // Belonging to a matching group shuts out the bits for everybody. With mode 0606 a member of
    // the file's group gets false, while a stranger gets true.
    bool inAGroup = false;
    if (UserInGroup(user, access.group)) {
        inAGroup = true;
        if (access.groupWrites) {
            return true;
        }
    }
    for (const WriteAccess::Entry& named : access.groups) {
        if (UserInGroup(user, named.id)) {
            inAGroup = true;
            if (named.writes) {
                return true;
            }
        }
    }
    return !inAGroup && access.othersWrite;
}

bool FolderWritersMayWrite(const WriteAccess& folder, const WriteAccess& file) {
    // The running user and the administrator may write any file; their own writes need no rule.
    const auto userMay = [&file](uid_t user) {
        return user == 0 || user == ::geteuid() || MayWrite(user, file);
    };
    // Every member of a group may write the file only where the file lets the group, or
    // everybody, write: a member's other groups cannot be counted on.
    const auto groupMay = [&file](gid_t group) {
        const auto lets = [group](const WriteAccess::Entry& named) {
            return named.id == group && named.writes;
        };
        return file.othersWrite || (file.group == group && file.groupWrites) ||
               std::any_of(file.groups.begin(), file.groups.end(), lets);
    };
    // If the folder lets group 50 write and the file is 0664 with group 60, group 50 is not
    // covered and the answer is false.
    if (!userMay(folder.owner) || (folder.groupWrites && !groupMay(folder.group)) ||
        (folder.othersWrite && !file.othersWrite)) {
        return false;
    }
    const auto userMayNot = [&](const WriteAccess::Entry& named) {
        return named.writes && !userMay(named.id);
    };
    const auto groupMayNot = [&](const WriteAccess::Entry& named) {
        return named.writes && !groupMay(named.id);
    };
    return std::none_of(folder.users.begin(), folder.users.end(), userMayNot) &&
           std::none_of(folder.groups.begin(), folder.groups.end(), groupMayNot);
}

int SeveralNamesRefusal(FileIo& io, int folder, int fd, const struct stat& status) {
    // A single name needs no comparison, so neither ACL is read.
    if (status.st_nlink <= 1) {
        return 0;
    }
    struct stat folderStatus {};
    if (io.Fstat(folder, &folderStatus) != 0) {
        return errno;
    }
    const std::optional<WriteAccess> folderAccess = WriteAccessOf(io, folder, folderStatus);
    if (!folderAccess) {
        return errno;
    }
    const std::optional<WriteAccess> fileAccess = WriteAccessOf(io, fd, status);
    if (!fileAccess) {
        return errno;
    }
    return FolderWritersMayWrite(*folderAccess, *fileAccess) ? 0 : ENOTUNIQ;
}

bool LeftForPage(const struct stat& found, const struct stat& pageStatus, const WriteAccess& page) {
    // Only write bits the page lacks count: 0664 beside a page of 0644 leaves 0020 and is refused,
    // while 0600 leaves nothing.
    return RegularWithOneName(found) && (found.st_mode & kOthersWrite & ~pageStatus.st_mode) == 0 &&
           MayWrite(found.st_uid, page);
}

bool IsOwnPrivateFile(const struct stat& status) {
    return RegularWithOneName(status) && !OthersMayWrite(status) && status.st_uid == ::geteuid();
}
