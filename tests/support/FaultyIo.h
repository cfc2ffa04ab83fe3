#pragma once

#include "FileIo.h"
#include "OneByOneFlushes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// File calls that fail on demand: the chosen call fails with the chosen error number on its
// n-th use (counting from 1), or on that use and every one after it, and every other call goes
// to the system. A write may instead be cut short, to stand for a disk that fills up mid-way.
// Every call of FileIo can be made to fail. Opens are told apart by whether they create
// something: OpenTemporary is an open that may create a file, OpenExisting one that creates
// nothing. Flushes are told apart by what they flush, not by the call: Fdatasync is the flush of
// a file (by fdatasync or fsync), Fsync the flush of a folder. A call on a name in an open folder
// or on an open file counts as its path-named form (MkdirAt as Mkdir, ListXattrFd as ListXattr).
// HeldInMemory and FreeBytes fail by not knowing: false and nothing.
class FaultyIo : public FileIo {
  public:
    enum class Call {
        OpenTemporary,
        Write,
        PWrite,
        Ftruncate,
        Fchmod,
        Fchown,
        Fdatasync,
        Fsync,
        Close,
        Link,
        Rename,
        Unlink,
        Lstat,
        Stat,
        Fstat,
        RealPath,
        GetXattr,
        SetXattr,
        RemoveXattr,
        AclSet,
        Map,
        ShortWrite,
        OpenExisting,
        Read,
        PRead,
        CopyFileRange,
        HeldInMemory,
        FreeBytes,
        Mkdir,
        ListXattr,
        AclGet,
        ReadFolderEntries,
        ReadLink,
        Seek
    };
    // Whether the chosen call fails on its n-th use only or on every use from then on.
    enum class Times { Once, FromThenOn };

    FaultyIo(Call call, int error, int nth = 1, Times times = Times::Once)
        : m_call(call), m_error(error), m_nth(nth), m_times(times) {}

    int Open(const char* path, int flags, mode_t mode) override {
        return Fails(OpenCall(flags)) ? -1 : FileIo::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        return Fails(Call::Read) ? -1 : FileIo::Read(fd, buffer, length);
    }
    ssize_t Write(int fd, const void* data, std::size_t length) override {
        if (m_failing && m_call == Call::ShortWrite) {
            errno = ENOSPC;
            return -1;
        }
        if (m_call == Call::ShortWrite && Hit()) {
            // Half of it goes through, then the disk is full.
            const ssize_t wrote = FileIo::Write(fd, data, length / 2);
            m_failing = true;
            return wrote;
        }
        return Fails(Call::Write) ? -1 : FileIo::Write(fd, data, length);
    }
    ssize_t PRead(int fd, void* buffer, std::size_t length, off_t offset) override {
        return Fails(Call::PRead) ? -1 : FileIo::PRead(fd, buffer, length, offset);
    }
    ssize_t CopyFileRange(int in, off_t* inOffset, int out, std::size_t length) override {
        return Fails(Call::CopyFileRange) ? -1 : FileIo::CopyFileRange(in, inOffset, out, length);
    }
    ssize_t PWrite(int fd, const void* data, std::size_t length, off_t offset) override {
        return Fails(Call::PWrite) ? -1 : FileIo::PWrite(fd, data, length, offset);
    }
    int Ftruncate(int fd, off_t length) override {
        return Fails(Call::Ftruncate) ? -1 : FileIo::Ftruncate(fd, length);
    }
    int Fchmod(int fd, mode_t mode) override {
        return Fails(Call::Fchmod) ? -1 : FileIo::Fchmod(fd, mode);
    }
    int Fchown(int fd, uid_t owner, gid_t group) override {
        return Fails(Call::Fchown) ? -1 : FileIo::Fchown(fd, owner, group);
    }
    int Fdatasync(int fd) override { return Fails(Call::Fdatasync) ? -1 : FileIo::Fdatasync(fd); }
    int Fsync(int fd) override {
        struct stat status {};
        const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
        return Fails(folder ? Call::Fsync : Call::Fdatasync) ? -1 : FileIo::Fsync(fd);
    }
    bool HeldInMemory(int fd) override {
        return !Fails(Call::HeldInMemory) && FileIo::HeldInMemory(fd);
    }
    std::optional<std::uint64_t> FreeBytes(int fd) override {
        return Fails(Call::FreeBytes) ? std::nullopt : FileIo::FreeBytes(fd);
    }
    // Flushes taken together are taken one by one here, when waited for, so that the n-th
    // file's flush fails whichever way the files are flushed.
    std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds,
                                                  FlushRing& /*ring*/) override {
        return OneByOneFlushes::Start(*this, std::move(fds));
    }
    int Close(int fd) override {
        if (Fails(Call::Close)) {
            FileIo::Close(fd);  // the descriptor is gone even when close reports an error
            return -1;
        }
        return FileIo::Close(fd);
    }
    int LinkAt(int fd, int folder, const char* name) override {
        return Fails(Call::Link) ? -1 : FileIo::LinkAt(fd, folder, name);
    }
    int RenameAt(int folder, const char* from, const char* to) override {
        return Fails(Call::Rename) ? -1 : FileIo::RenameAt(folder, from, to);
    }
    int Mkdir(const char* path, mode_t mode) override {
        return Fails(Call::Mkdir) ? -1 : FileIo::Mkdir(path, mode);
    }

    int Stat(const char* path, struct stat* status) override {
        return Fails(Call::Stat) ? -1 : FileIo::Stat(path, status);
    }
    int Lstat(const char* path, struct stat* status) override {
        return Fails(Call::Lstat) ? -1 : FileIo::Lstat(path, status);
    }
    int Fstat(int fd, struct stat* status) override {
        return Fails(Call::Fstat) ? -1 : FileIo::Fstat(fd, status);
    }
    std::optional<CString> RealPath(const char* path) override {
        return Fails(Call::RealPath) ? std::nullopt : FileIo::RealPath(path);
    }
    int SetXattr(int fd, const char* name, const void* value, std::size_t size) override {
        return Fails(Call::SetXattr) ? -1 : FileIo::SetXattr(fd, name, value, size);
    }
    int RemoveXattr(int fd, const char* name) override {
        return Fails(Call::RemoveXattr) ? -1 : FileIo::RemoveXattr(fd, name);
    }
    void* MapForReading(int fd, std::size_t length) override {
        return Fails(Call::Map) ? MAP_FAILED : FileIo::MapForReading(fd, length);
    }
    int AclSetFd(int fd, acl_t acl) override {
        return Fails(Call::AclSet) ? -1 : FileIo::AclSetFd(fd, acl);
    }

    // The calls on a name in an open folder fail as their path-named forms do.
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        return Fails(OpenCall(flags)) ? -1 : FileIo::OpenAt(folder, name, flags, mode);
    }
    int FstatAt(int folder, const char* name, struct stat* status, int flags) override {
        return Fails(Call::Lstat) ? -1 : FileIo::FstatAt(folder, name, status, flags);
    }
    int MkdirAt(int folder, const char* name, mode_t mode) override {
        return Fails(Call::Mkdir) ? -1 : FileIo::MkdirAt(folder, name, mode);
    }
    int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) override {
        return Fails(Call::Link) ? -1 : FileIo::LinkAt(fromFolder, from, toFolder, to, flags);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        return Fails(Call::Rename) ? -1 : FileIo::RenameAt(fromFolder, from, toFolder, to);
    }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return Fails(Call::Unlink) ? -1 : FileIo::UnlinkAt(folder, name, flags);
    }
    off_t Seek(int fd, off_t offset, int whence) override {
        return Fails(Call::Seek) ? -1 : FileIo::Seek(fd, offset, whence);
    }
    ssize_t ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size) override {
        return Fails(Call::ReadLink) ? -1 : FileIo::ReadLinkAt(folder, name, buffer, size);
    }
    ssize_t ReadFolderEntries(int fd, void* buffer, std::size_t length) override {
        return Fails(Call::ReadFolderEntries) ? -1 : FileIo::ReadFolderEntries(fd, buffer, length);
    }
    ssize_t ListXattrFd(int fd, char* names, std::size_t size) override {
        return Fails(Call::ListXattr) ? -1 : FileIo::ListXattrFd(fd, names, size);
    }
    ssize_t GetXattrFd(int fd, const char* name, void* value, std::size_t size) override {
        return Fails(Call::GetXattr) ? -1 : FileIo::GetXattrFd(fd, name, value, size);
    }
    acl_t AclGetFd(int fd) override { return Fails(Call::AclGet) ? nullptr : FileIo::AclGetFd(fd); }

  private:
    static Call OpenCall(int flags) {
        const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        return creates ? Call::OpenTemporary : Call::OpenExisting;
    }
    bool Hit() {
        ++m_seen;
        return m_times == Times::FromThenOn ? m_seen >= m_nth : m_seen == m_nth;
    }
    bool Fails(Call call) {
        if (call != m_call || !Hit()) {
            return false;
        }
        errno = m_error;
        return true;
    }

    Call m_call;
    int m_error;
    int m_nth;
    Times m_times;
    int m_seen = 0;
    bool m_failing = false;
};
