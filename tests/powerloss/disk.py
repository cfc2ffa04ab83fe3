"""The recording disk and the loop devices the harness attaches: set up, used and always taken
down again, whichever way the harness leaves."""

import contextlib
import ctypes
import os
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDER = os.path.join(HERE, "recorder.py")
# The FUSE binding is Debian's, seen by the system's interpreter only.
SYSTEM_PYTHON = "/usr/bin/python3"


def run(*command, **options):
    """Runs a command of the set-up; its failure is the harness's failure."""
    return subprocess.run(command, check=True, capture_output=True, **options)


@contextlib.contextmanager
def loop_device(path, direct_io=False):
    """A loop device over PATH, detached on the way out."""
    options = ["--direct-io=on"] if direct_io else []
    device = run("losetup", *options, "--find", "--show", path, text=True).stdout.strip()
    try:
        yield device
    finally:
        subprocess.run(["losetup", "-d", device], capture_output=True)


@contextlib.contextmanager
def mounted(device, folder, options=""):
    """DEVICE mounted on FOLDER, unmounted on the way out."""
    command = ["mount"] + (["-o", options] if options else []) + [device, folder]
    run(*command)
    try:
        yield folder
    finally:
        unmount(folder)


def unmount(folder):
    for _ in range(50):
        if subprocess.run(["umount", folder], capture_output=True).returncode == 0:
            return
        if not os.path.ismount(folder):
            return
        time.sleep(0.1)
    raise RuntimeError(f"{folder} cannot be unmounted")


class RecordingDisk:
    """The recorder's FUSE mount and the loop device over its disk, with direct I/O."""

    def __init__(self, folder, size):
        self.folder = folder
        self.image = os.path.join(folder, "live.img")
        self.record = os.path.join(folder, "record")
        self.mountpoint = os.path.join(folder, "recorder")
        with open(self.image, "wb") as image:
            image.truncate(size)
        os.mkdir(self.mountpoint)
        self.stack = contextlib.ExitStack()
        self.device = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stack.close()
            raise
        return self

    def __exit__(self, *exc):
        self.stack.close()

    def _start(self):
        log = open(os.path.join(self.folder, "recorder.log"), "wb")
        self.stack.callback(log.close)
        recorder = subprocess.Popen(
            [SYSTEM_PYTHON, RECORDER, self.image, self.record, self.mountpoint],
            stdout=log,
            stderr=log,
        )
        self.stack.callback(self._stop_recorder, recorder)
        disk = os.path.join(self.mountpoint, "disk")
        for _ in range(100):
            if os.path.ismount(self.mountpoint) and os.path.exists(disk):
                break
            if recorder.poll() is not None:
                raise RuntimeError(f"the recorder did not start; see {log.name}")
            time.sleep(0.05)
        else:
            raise RuntimeError("the recorder's mount did not appear")
        self.device = self.stack.enter_context(loop_device(disk, direct_io=True))
        dio = f"/sys/block/{os.path.basename(self.device)}/loop/dio"
        with open(dio) as flag:
            if flag.read().strip() != "1":
                raise RuntimeError(f"{self.device} does not run with direct I/O")

    def _stop_recorder(self, recorder):
        # The loop device over the disk may still be letting go of it for a moment; a mount
        # still busy after that is detached lazily, so that none is ever left behind.
        for _ in range(50):
            unmount = subprocess.run(["fusermount3", "-u", self.mountpoint], capture_output=True)
            if unmount.returncode == 0 or not os.path.ismount(self.mountpoint):
                break
            time.sleep(0.1)
        else:
            subprocess.run(["fusermount3", "-u", "-z", self.mountpoint], capture_output=True)
        try:
            recorder.wait(timeout=10)
        except subprocess.TimeoutExpired:
            recorder.kill()
            recorder.wait()

    def mark(self):
        """The number of entries recorded so far."""
        with open(os.path.join(self.mountpoint, "mark"), "rb", buffering=0) as mark:
            return int(mark.read(64))


CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def private_mounts():
    """Gives the calling process a mount namespace of its own, whose mounts nobody else sees and
    which go with it."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "no mount namespace of its own")
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise OSError(ctypes.get_errno(), "no mount namespace of its own")
