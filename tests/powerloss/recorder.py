#!/usr/bin/python3
"""The recording disk: a FUSE file system of two files.

  disk   a disk image, kept in a sparse file (on tmpfs), read and written at any offset
  mark   reads as the number of entries in the record so far, in decimal

Every write to the disk and every flush of it (an fsync, which is what a loop device over it
turns the file system's flushes and FUA writes into) is appended, in the order it arrives, to
the record file. Both files are opened with direct I/O, so that the page cache neither merges
nor delays a write and the mark is read afresh every time, and requests are served one at a
time, so that the record's order is the order in which the requests were answered.

The record is a sequence of entries: a 13-byte header (kind, offset, length; little-endian)
followed, for a write, by its bytes. Kinds: W a write, F a flush.

    recorder.py IMAGE RECORD MOUNTPOINT

runs in the foreground until the mount point is unmounted.
"""

import errno
import os
import stat
import struct
import sys
import time

import fusepy

HEADER = struct.Struct("<cQI")
WRITE = b"W"
FLUSH = b"F"


class RecordingDisk(fusepy.Operations):
    use_ns = True

    def __init__(self, image, record):
        self.image = os.open(image, os.O_RDWR)
        self.size = os.fstat(self.image).st_size
        self.record = os.open(record, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        self.entries = 0
        self.now = time.time_ns()

    def append(self, kind, offset, data=b""):
        os.write(self.record, HEADER.pack(kind, offset, len(data)) + data)
        self.entries += 1

    def mark_text(self):
        return f"{self.entries}\n".encode()

    def getattr(self, path, fh=None):
        times = {"st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
        if path == "/disk":
            return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=self.size, **times)
        if path == "/mark":
            return dict(st_mode=stat.S_IFREG | 0o400, st_nlink=1, st_size=64, **times)
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "disk", "mark"]

    def open(self, path, fi):
        if path not in ("/disk", "/mark"):
            raise fusepy.FuseOSError(errno.ENOENT)
        fi.direct_io = 1
        return 0

    def read(self, path, size, offset, fi):
        if path == "/mark":
            return self.mark_text()[offset : offset + size]
        return os.pread(self.image, size, offset)

    def write(self, path, data, offset, fi):
        if path != "/disk":
            raise fusepy.FuseOSError(errno.EACCES)
        if offset + len(data) > self.size:
            raise fusepy.FuseOSError(errno.ENOSPC)
        os.pwrite(self.image, data, offset)
        self.append(WRITE, offset, data)
        return len(data)

    def truncate(self, path, length, fh=None):
        if path != "/disk" or length != self.size:
            raise fusepy.FuseOSError(errno.EPERM)
        return 0

    def fsync(self, path, datasync, fi):
        if path == "/disk":
            self.append(FLUSH, 0)
        return 0

    def flush(self, path, fi):
        return 0

    def release(self, path, fi):
        return 0


def main():
    image, record, mountpoint = sys.argv[1:4]
    fusepy.FUSE(
        RecordingDisk(image, record),
        mountpoint,
        raw_fi=True,
        foreground=True,
        nothreads=True,
        big_writes=True,
        max_write=131072,
    )


if __name__ == "__main__":
    main()
