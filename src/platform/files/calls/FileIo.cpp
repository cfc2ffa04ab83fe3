/*
 * Hands each file operation to the matching system or libacl call, mostly one for one, so results,
 * short counts and errno reach the caller untouched and nothing is retried here. A few methods do
 * more: naming an open file tries two routes and remembers which one works, the memory and
 * free-space queries turn a failure into a cautious answer, and a group flush is passed on
 * together with this object. Notes take a separate path, to the receiver if one is set and
 * otherwise to standard error. The only state is that receiver and the remembered route.
 */
#include "FileIo.h"

#include "DescriptorPath.h"
#include "FlushTogether.h"
#include "StandardErrorNote.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

const char* KindName(FileNote::Kind kind) {
    switch (kind) {
        case FileNote::Kind::OwnNameHeld:
            return "own name held";
        case FileNote::Kind::SavedCopyNotOurs:
            return "saved copy not ours";
        case FileNote::Kind::PutBack:
            return "put back";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can still warn when a new kind is left out.
    return "note";
}

}  // namespace

// The receiver is borrowed, not owned, and its pointer is read without a lock, so it must outlive
// its use here and not be changed while another thread may be sending a note.
void FileIo::Note(const FileNote& note) {
    if (m_notes != nullptr) {
        m_notes->Take(note);
        return;
    }
    // Work outside a run and a restore has nobody to say it in words: the note is named as it
    // is, for whoever reads the output to look at.
    NoteOnStandardError(CString("file note, ") + KindName(note.kind) + ": " + note.path + " (" +
                        note.page + ")");
}

int FileIo::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t FileIo::Read(int fd, void* buffer, std::size_t length) {
    return ::read(fd, buffer, length);
}
ssize_t FileIo::Write(int fd, const void* data, std::size_t length) {
    return ::write(fd, data, length);
}
ssize_t FileIo::PRead(int fd, void* buffer, std::size_t length, off_t offset) {
    return ::pread(fd, buffer, length, offset);
}
ssize_t FileIo::CopyFileRange(int in, off_t* inOffset, int out, std::size_t length) {
    // The null output offset makes the kernel write at the position of `out` and advance it, while
    // the read position is kept in `*inOffset` and that of `in` stays put.
    return ::copy_file_range(in, inOffset, out, nullptr, length, 0);
}
ssize_t FileIo::PWrite(int fd, const void* data, std::size_t length, off_t offset) {
    return ::pwrite(fd, data, length, offset);
}
int FileIo::Ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int FileIo::Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileIo::Fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
int FileIo::Fdatasync(int fd) {
    return ::fdatasync(fd);
}
int FileIo::Fsync(int fd) {
    return ::fsync(fd);
}
// A failed query gives false, so RingFlushes still flushes the file; a wrong true would mark it
// done with no flush made.
bool FileIo::HeldInMemory(int fd) {
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 &&
           (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC);
}
std::optional<std::uint64_t> FileIo::FreeBytes(int fd) {
    struct statvfs system {};
    if (::fstatvfs(fd, &system) != 0) {
        return std::nullopt;
    }
    // Counts the blocks open to unprivileged users, in units of the fragment size: 1000 blocks of
    // 4096 bytes give 4,096,000. The first factor is widened so that the product is taken in 64
    // bits.
    return std::uint64_t{system.f_bavail} * system.f_frsize;
}
void* FileIo::MapForReading(int fd, std::size_t length) {
    return ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
}
// Passing this object on keeps an override's HeldInMemory and Fsync in use. The result refers to
// both this object and `ring`, so both must outlive it.
std::unique_ptr<PendingFlushes> FileIo::StartFsyncAll(std::vector<int> fds, FlushRing& ring) {
    return StartFlushesTogether(*this, ring, std::move(fds));
}
int FileIo::Close(int fd) {
    return ::close(fd);
}
int FileIo::LinkAt(int fd, int folder, const char* name) {
    // By the descriptor itself where the kernel allows it (a recent one lets whoever opened the
    // file, an older one only the administrator); else through the descriptor's entry in
    // /proc, which needs no privilege but costs a walk through /proc each time.
    if (m_linksByDescriptor.load(std::memory_order_relaxed)) {
        const int linked = ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
        // Only ENOENT leads to the second route. If the name is taken, EEXIST is returned at once.
        if (linked == 0 || errno != ENOENT) {
            return linked;
        }
        // Relaxed order is enough, as the flag guards no other data: a thread that still reads
        // true merely makes one more refused attempt.
        m_linksByDescriptor.store(false, std::memory_order_relaxed);
    }
    // The entry in /proc is a symbolic link, so without AT_SYMLINK_FOLLOW the call would try to
    // link that entry instead of the open file.
    return ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW);
}
int FileIo::RenameAt(int folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to);
}
int FileIo::Mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
int FileIo::Stat(const char* path, struct stat* status) {
    return ::stat(path, status);
}
int FileIo::Lstat(const char* path, struct stat* status) {
    return ::lstat(path, status);
}
int FileIo::Fstat(int fd, struct stat* status) {
    return ::fstat(fd, status);
}
int FileIo::SetXattr(int fd, const char* name, const void* value, std::size_t size) {
    // Flags of 0 create the attribute or replace its value, whichever applies.
    return ::fsetxattr(fd, name, value, size, 0);
}
int FileIo::RemoveXattr(int fd, const char* name) {
    return ::fremovexattr(fd, name);
}
int FileIo::AclSetFd(int fd, acl_t acl) {
    return ::acl_set_fd(fd, acl);
}
std::optional<CString> FileIo::RealPath(const char* path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free, not delete.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr),
                                                               &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return CString(resolved.get());
}
int FileIo::OpenAt(int folder, const char* name, int flags, mode_t mode) {
    return ::openat(folder, name, flags, mode);
}
int FileIo::FstatAt(int folder, const char* name, struct stat* status, int flags) {
    return ::fstatat(folder, name, status, flags);
}
off_t FileIo::Seek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}
ssize_t FileIo::ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size) {
    // A result equal to `size` may be a cut-off target, which is why PathOfOpenFile treats a full
    // buffer as too long.
    return ::readlinkat(folder, name, buffer, size);
}
ssize_t FileIo::ReadFolderEntries(int fd, void* buffer, std::size_t length) {
    return ::getdents64(fd, buffer, length);
}
int FileIo::MkdirAt(int folder, const char* name, mode_t mode) {
    return ::mkdirat(folder, name, mode);
}
int FileIo::LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    return ::linkat(fromFolder, from, toFolder, to, flags);
}
int FileIo::RenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat(fromFolder, from, toFolder, to);
}
int FileIo::UnlinkAt(int folder, const char* name, int flags) {
    return ::unlinkat(folder, name, flags);
}
ssize_t FileIo::ListXattrFd(int fd, char* names, std::size_t size) {
    return ::flistxattr(fd, names, size);
}
ssize_t FileIo::GetXattrFd(int fd, const char* name, void* value, std::size_t size) {
    return ::fgetxattr(fd, name, value, size);
}
acl_t FileIo::AclGetFd(int fd) {
    return ::acl_get_fd(fd);
}
