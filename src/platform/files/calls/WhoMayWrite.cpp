/*
 * Decides from stat results alone who may write a file and whether a file found beside a page fits
 * that page. LeftForPage builds on MayWrite, and TrustedCopyForPage narrows LeftForPage further.
 * The files themselves are not opened here; only group membership needs a lookup in the system's
 * user database.
 */
#include "WhoMayWrite.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// Whether the user `user` belongs to the group `group`, as its primary group or one of its
// others; false when the user is unknown.
bool UserInGroup(uid_t user, gid_t group) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 64);
        count = static_cast<int>(groups.size());
    }
    // Only the entries filled in may be searched, since the spare ones are zero, itself a valid
    // group number.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The write bits of users other than the owner.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// A second hard link would let the same content be reached under another name.
bool RegularWithOneName(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

bool OthersMayWrite(const struct stat& status) {
    return (status.st_mode & kOthersWrite) != 0;
}

bool MayWrite(uid_t user, const struct stat& status) {
    // The group lookup comes last, so it is made only when the cheaper tests fail and the group
    // has the write bit.
    return user == status.st_uid || user == ::geteuid() || (status.st_mode & S_IWOTH) != 0 ||
           ((status.st_mode & S_IWGRP) != 0 && UserInGroup(user, status.st_gid));
}

bool LeftForPage(const struct stat& found, const struct stat& page) {
    // Leaves the write bits that `found` has and the page lacks: beside a page of mode 0644, a
    // file of 0664 leaves 0020 and is refused; beside a page of 0664 it passes.
    return RegularWithOneName(found) && (found.st_mode & kOthersWrite & ~page.st_mode) == 0 &&
           MayWrite(found.st_uid, page);
}

bool TrustedCopyForPage(const struct stat& found, const struct stat& page) {
    // Stricter than the page's own mode: even beside a page its group may write, a group-writable
    // copy is refused.
    return LeftForPage(found, page) && !OthersMayWrite(found);
}

bool IsOwnPrivateFile(const struct stat& status) {
    return RegularWithOneName(status) && !OthersMayWrite(status) && status.st_uid == ::geteuid();
}
