"""The file systems the harness records runs on: how each is made, mounted and checked."""

from dataclasses import dataclass

MB = 1024 * 1024


@dataclass(frozen=True)
class FileSystem:
    name: str
    size: int  # of the disk image, a sparse file
    mkfs: tuple  # the device is added at the end
    options: str  # for the recorded mount and every crash copy's mount
    copy_options: str  # added for a crash copy: a copy carries the same identity
    check: tuple  # read-only check of an unmounted image; the image is added at the end


# Discards are left off everywhere: the recorder has no call for them, and a discarded block
# may read back as anything on a real disk anyway. ext4's inode tables and journal are written
# at mkfs, not by a thread of the kernel in the middle of a run.
EXT4_MKFS = ("mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0,nodiscard")

FILESYSTEMS = {
    fs.name: fs
    for fs in (
        FileSystem("ext4", 64 * MB, EXT4_MKFS, "", "", ("e2fsck", "-fn")),
        FileSystem(
            "ext4-noauto_da_alloc",
            64 * MB,
            EXT4_MKFS,
            "noauto_da_alloc",
            "",
            ("e2fsck", "-fn"),
        ),
        # XFS wants 300 MB or more.
        FileSystem(
            "xfs",
            320 * MB,
            ("mkfs.xfs", "-q", "-f", "-K"),
            "",
            "nouuid",
            ("xfs_repair", "-n", "-f"),
        ),
        FileSystem(
            "btrfs",
            320 * MB,
            ("mkfs.btrfs", "-q", "-f", "-K"),
            "",
            "",
            ("btrfs", "check", "--readonly"),
        ),
    )
}


def mount_options(fs, copy):
    parts = [part for part in (fs.options, fs.copy_options if copy else "") if part]
    return ",".join(parts)
