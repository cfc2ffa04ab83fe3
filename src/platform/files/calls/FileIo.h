#pragma once

#include "CString.h"
#include "FileNote.h"

#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

class FlushRing;

// Flushes of many files, started together and not yet waited for.
class PendingFlushes {
  public:
    virtual ~PendingFlushes() = default;
    // Waits for every flush; `errors` gets each file's result in the order the files were given:
    // 0, or its error number.
    virtual void Wait(std::vector<int>& errors) = 0;
};

// The operating-system calls that reading and rewriting a file rest on. The program uses this
// class as it is; tests derive from it to make a chosen call fail, so that every way a rewrite
// can break is exercised without a broken disk. Each call returns what the system call returns
// and leaves its error number in errno. Every call the file layer and the batch tool make on
// files goes through here, but for the batch tool's listing of a folder to build a list, which
// has its own seam, and the calls a group commit leaves to its helper thread, which report
// nothing (BackgroundFileWork).
class FileIo {
  public:
    virtual ~FileIo() = default;

    // Whether the calls may be made from several threads at once: the system's own may, a
    // test's override that counts or swaps calls may not.
    bool SafeFromManyThreads() const { return typeid(*this) == typeid(FileIo); }

    // Where the file layer's notes go: to `notes` while it is given (NotesHeardBy), else to
    // standard error as a short technical line naming the note's kind and paths (work outside a
    // run and a restore, which have nobody to say it in words). Notes come on the thread that
    // rewrites, never from a helper's.
    FileNotes* NotesReceiver() const { return m_notes; }
    void SendNotesTo(FileNotes* notes) { m_notes = notes; }
    void Note(const FileNote& note);

    virtual int Open(const char* path, int flags, mode_t mode = 0);
    virtual ssize_t Read(int fd, void* buffer, std::size_t length);
    virtual ssize_t Write(int fd, const void* data, std::size_t length);
    virtual ssize_t PRead(int fd, void* buffer, std::size_t length, off_t offset);
    // Moves the file's position, as lseek does; SEEK_DATA and SEEK_HOLE find where its data is.
    virtual off_t Seek(int fd, off_t offset, int whence);
    // Copies up to `length` bytes from `in` at `*inOffset` to `out` at its position, within the
    // kernel (sharing the blocks where the file system can), as copy_file_range does.
    virtual ssize_t CopyFileRange(int in, off_t* inOffset, int out, std::size_t length);
    virtual ssize_t PWrite(int fd, const void* data, std::size_t length, off_t offset);
    virtual int Ftruncate(int fd, off_t length);
    virtual int Fchmod(int fd, mode_t mode);
    virtual int Fchown(int fd, uid_t owner, gid_t group);
    virtual int Fdatasync(int fd);
    virtual int Fsync(int fd);
    // Whether the open file or folder `fd` lies on a file system kept only in memory (tmpfs,
    // ramfs), where a flush has nowhere to write to and does nothing; false when unknown.
    virtual bool HeldInMemory(int fd);
    // The bytes the file system of the open file or folder `fd` has free for the running user;
    // nothing when unknown.
    virtual std::optional<std::uint64_t> FreeBytes(int fd);
    // Starts flushing every file or folder in `fds` as Fsync does, data and inode (its owner,
    // mode, ACL and attributes among it), all of them at once through `ring` where the system
    // can (the disk then takes the flushes together), and returns at once; the files stay open
    // until the flushes are waited for, and the wait calls the ring's waiting hook meanwhile.
    // Maps the first `length` bytes of the open file `fd` for reading, shared with the file, as
    // mmap does; MAP_FAILED, with errno set, when it cannot. munmap lets the mapping go.
    virtual void* MapForReading(int fd, std::size_t length);
    virtual std::unique_ptr<PendingFlushes> StartFsyncAll(std::vector<int> fds, FlushRing& ring);
    virtual int Close(int fd);
    // Gives the open file `fd` the name `name` in the folder open as `folder`.
    virtual int LinkAt(int fd, int folder, const char* name);
    // Renames `from` to `to`, both names in the folder open as `folder`: the folder changed is
    // the one whose descriptor is flushed afterwards, whatever happens to its path meanwhile.
    virtual int RenameAt(int folder, const char* from, const char* to);
    virtual int Mkdir(const char* path, mode_t mode);
    virtual int Stat(const char* path, struct stat* status);
    virtual int Lstat(const char* path, struct stat* status);
    virtual int Fstat(int fd, struct stat* status);
    // Extended attributes set on an open file.
    virtual int SetXattr(int fd, const char* name, const void* value, std::size_t size);
    virtual int RemoveXattr(int fd, const char* name);
    // POSIX ACLs through libacl; the ACL returned is the caller's to acl_free.
    virtual int AclSetFd(int fd, acl_t acl);
    // The path with every link, "." and ".." resolved; nothing, with errno set, when it cannot be.
    virtual std::optional<CString> RealPath(const char* path);

    // Calls on a name in a folder open as `folder`: the name the folder holds now, wherever the
    // folder's path has come to lead since it was opened.
    virtual int OpenAt(int folder, const char* name, int flags, mode_t mode = 0);
    virtual int FstatAt(int folder, const char* name, struct stat* status, int flags);
    virtual int MkdirAt(int folder, const char* name, mode_t mode);
    virtual int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    virtual int RenameAt(int fromFolder, const char* from, int toFolder, const char* to);
    virtual int UnlinkAt(int folder, const char* name, int flags);
    // The target of the link `name` in `folder` (an empty name: the link open as `folder`
    // itself), not ended by a null; the bytes filled, as readlinkat returns.
    virtual ssize_t ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size);
    // Reads the next entries of the folder open as `fd` into `buffer`, as getdents64 does: the
    // bytes filled, 0 at the end.
    virtual ssize_t ReadFolderEntries(int fd, void* buffer, std::size_t length);
    // An open file's extended attributes and access ACL, read through its descriptor.
    virtual ssize_t ListXattrFd(int fd, char* names, std::size_t size);
    virtual ssize_t GetXattrFd(int fd, const char* name, void* value, std::size_t size);
    virtual acl_t AclGetFd(int fd);

  private:
    FileNotes* m_notes = nullptr;
    // Whether the kernel has yet to refuse naming a file by its descriptor alone.
    std::atomic<bool> m_linksByDescriptor{true};
};

// Sends the notes of `io` to `notes` for as long as it lives, then back where they went before.
class NotesHeardBy {
  public:
    NotesHeardBy(FileIo& io, FileNotes& notes) : m_io(io), m_before(io.NotesReceiver()) {
        io.SendNotesTo(&notes);
    }
    ~NotesHeardBy() { m_io.SendNotesTo(m_before); }
    NotesHeardBy(const NotesHeardBy&) = delete;
    NotesHeardBy& operator=(const NotesHeardBy&) = delete;

  private:
    FileIo& m_io;
    FileNotes* m_before;
};
