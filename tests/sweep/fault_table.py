"""The calls the sweep makes fail, and how: the one place to change when the tool's calls do.

Every call named here must be made by the tool in some case of the sweep; a call it never makes
is an error of this table, which the sweep reports and fails on, so that the table follows the
code rather than going stale beside it.
"""

# The errors each call is made to return: those the call can meet on a real system. Each call
# is also swept with the process killed on entering it.
ERRORS = {
    "openat": ("EMFILE", "EPERM", "ENOSPC", "EIO"),
    "mkdirat": ("EPERM", "ENOSPC", "EIO"),
    "read": ("EIO",),
    "write": ("EIO", "ENOSPC"),
    "pwrite64": ("EIO", "ENOSPC"),
    "close": ("EIO", "ENOSPC"),
    "ftruncate": ("EPERM", "EIO"),
    "newfstatat": ("EIO",),
    # A link met on the way to a page or folder, read by the walk itself, and the path of a page
    # opened, read off its descriptor for its backup's record.
    "readlinkat": ("EIO",),
    # A new version is flushed whole, its owner, mode and attributes with it; a folder, a saved
    # copy and the backup's manifest are flushed too.
    "fsync": ("EIO", "ENOSPC"),
    "fdatasync": ("EIO", "ENOSPC"),
    # The write-back of a new version started early, before the group flushes it.
    "sync_file_range": ("EIO",),
    # What a new version takes from its page.
    "fchmod": ("EPERM", "EIO"),
    "fchown": ("EPERM", "EIO"),
    # Read through the descriptor of the page as it was opened.
    "fgetxattr": ("EIO",),
    "flistxattr": ("EIO",),
    "fsetxattr": ("EPERM", "ENOSPC", "EIO"),
    # The ACL a new version inherited from its folder, taken off so that it keeps exactly its
    # page's.
    "fremovexattr": ("EPERM", "EIO"),
    # Naming a new version, putting it over its page, and clearing what a run left. Renames and
    # links through the descriptor of the folder that is flushed afterwards.
    "linkat": ("EPERM", "ENOSPC", "EIO"),
    "renameat": ("EPERM", "ENOSPC", "EIO"),
    "unlinkat": ("EPERM", "EIO"),
    # The ring that flushes a group's new versions together; without it they are flushed one
    # by one.
    "io_uring_setup": ("ENOMEM", "EPERM"),
    "io_uring_enter": ("EIO", "EINTR"),
}

# The writes of the log to standard output, one for each commit: each is made to fail, or the
# process killed on it, at every point, whatever the size of the sweep.
LOG = "log"
LOG_ERRORS = ("EIO", "ENOSPC")

# The faults besides an error: the process killed on entering the call, and malloc failing from
# the Nth call on (through the shim; no system call).
KILL = "KILL"
MALLOC = "malloc"

# The stop signals, each put in at every point where the process is killed: the tool catches
# them and stops cleanly, then ends by the same signal.
SIGNALS = ("INT", "TERM")
