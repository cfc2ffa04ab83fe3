#!/usr/bin/python3 -B
"""Power-loss proof of vantrel-batch.

Records every write and flush that a run of the batch tool makes reach the disk (recorder.py,
a FUSE disk under a loop device with direct I/O), then rebuilds the disk as a power cut at any
moment of the run may have left it and checks each such crash state on a copy (replay.py,
checks.py): every page old or new byte for byte with all it had, every page whose line had come
out new, nothing else changed, nothing left beside a page but what the README names, the file
system's own check clean; then `restore` (runs with --backup) and one clean run must finish the
job. Controls prove that the harness sees a loss: `sed -i` page by page, and our tool with its
data flush or its folder flush switched off by a test shim, must each be caught.

By default a sample runs (ext4 mounted noauto_da_alloc, both modes, the controls); --full runs
every file system with both modes, with and without --backup. Needs root, /dev/loop-control
and /dev/fuse; without them it skips, which under CI=true is a failure.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

import checks
from driver import Variant, record_run
from filesystems import FILESYSTEMS
from replay import replay
from sitelayout import MODES

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test
SAMPLE_FS = "ext4-noauto_da_alloc"
# Where a missing flush cannot hide: ext4 by default, and btrfs, write a file's data back when
# it is renamed over another.
LOSS_CONTROL_FS = ("ext4-noauto_da_alloc", "xfs")


@dataclass(frozen=True)
class Tools:
    batch: str
    shim: str


@dataclass(frozen=True)
class Job:
    fs: object
    variant: Variant
    samples: int  # crash states between flushes, beside every flush point


def vantrel_variants(modes, backups):
    return [
        Variant(f"{mode}{' --backup' if backup else ''}", "vantrel", MODES[mode], backup=backup)
        for mode in modes
        for backup in backups
    ]


def control_variants():
    return [
        Variant("control: sed -i", "sed", MODES["first"]),
        Variant("control: no data flush", "vantrel", MODES["first"], no_flush="data"),
        Variant("control: no folder flush", "vantrel", MODES["all"], no_flush="folder"),
    ]


def sample_jobs():
    fs = FILESYSTEMS[SAMPLE_FS]
    runs = [
        Variant("first", "vantrel", MODES["first"]),
        Variant("all --backup", "vantrel", MODES["all"], backup=True),
    ]
    return [Job(fs, v, 120) for v in runs] + [Job(fs, v, 200) for v in control_variants()]


def full_jobs():
    jobs = []
    for fs in FILESYSTEMS.values():
        runs = vantrel_variants(("first", "all"), (False, True))
        jobs += [Job(fs, variant, 400) for variant in runs]
        if fs.name in LOSS_CONTROL_FS:
            jobs += [Job(fs, variant, 400) for variant in control_variants()]
    return jobs


def missing_prerequisite():
    if os.geteuid() != 0:
        return "needs root (loop devices, mounts, a page owned by another user)"
    for device in ("/dev/loop-control", "/dev/fuse"):
        if not os.path.exists(device):
            return f"needs {device}"
    for tool in ("fusermount3", "losetup", "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs", "setfacl", "sed"):
        if shutil.which(tool) is None:
            return f"needs {tool} (scripts/setup.sh --with-test-tools)"
    probe = subprocess.run(["/usr/bin/python3", "-c", "import fusepy"], capture_output=True)
    if probe.returncode != 0:
        return "needs the FUSE binding for /usr/bin/python3 (python3-fusepy)"
    return ""


def run_job(job, tools, folder, workers):
    began = time.monotonic()
    recording = record_run(job.fs, job.variant, tools, folder)
    if not job.variant.control and recording.status != 0:
        raise RuntimeError(f"the recorded run exits {recording.status}: {recording.errors.strip()}")
    outcome = replay(job.fs, job.variant, tools, recording, folder, job.samples, workers)
    return recording, outcome, time.monotonic() - began


def report(job, recording, outcome, seconds):
    found = sorted(outcome.violations.items())
    kinds = ", ".join(
        f"{kind} in {len({state for state, _ in each})} states ({len(each)} in all)"
        for kind, each in found
    )
    # Owner, permissions, ACL and attributes are told on their own, whatever else was found.
    if job.variant.tool == "sed":
        metadata = "not checked"
    else:
        count = len(outcome.violations.get("metadata", []))
        metadata = f"{count} violations" if count else "clean"
    print(
        f"{job.fs.name:22} {job.variant.name:26} flush points {outcome.flush_points:4}, "
        f"crash states {outcome.states:4}, lines {len(recording.lines):3}, "
        f"violations: {kinds or 'none'}; metadata: {metadata}; {seconds:.0f} s",
        flush=True,
    )
    for kind, each in found:
        for state, detail in each[:3]:
            print(f"    {kind}: {state}: {detail}")


def verdict(job, outcome):
    """What is wrong with the outcome, or an empty text."""
    if job.variant.control:
        caught = outcome.caught_loss()
        return "" if caught else "the control came out clean: the harness cannot see a loss"
    if outcome.violations:
        return "violations in a run of vantrel-batch"
    return ""


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--batch", required=True, help="the vantrel-batch program")
    parser.add_argument("--shim", required=True, help="the no-flush shim of the controls")
    parser.add_argument("--full", action="store_true", help="every file system, mode and --backup")
    parser.add_argument("--fs", action="append", choices=sorted(FILESYSTEMS), help="only these")
    parser.add_argument("--run", action="append", help="only the runs so named: 'all --backup'")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--keep", action="store_true", help="leave the work folder")
    arguments = parser.parse_args()

    if reason := missing_prerequisite():
        # CI's machines have all it needs: there a skip would hide that the proof never ran.
        under_ci = os.environ.get("CI") == "true"
        outcome = "failed, under CI" if under_ci else "skipped"
        print(f"powerloss: {outcome}: {reason}", file=sys.stderr)
        return 1 if under_ci else SKIPPED
    # A stop from outside still takes down every mount and device on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tools = Tools(os.path.abspath(arguments.batch), os.path.abspath(arguments.shim))
    jobs = full_jobs() if arguments.full else sample_jobs()
    if arguments.fs:
        jobs = [job for job in jobs if job.fs.name in arguments.fs]
    if arguments.run:
        jobs = [job for job in jobs if job.variant.name in arguments.run]
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    failures = []
    for job in jobs:
        folder = tempfile.mkdtemp(prefix="vantrel-powerloss.", dir=base)
        try:
            recording, outcome, seconds = run_job(job, tools, folder, arguments.workers)
            report(job, recording, outcome, seconds)
            if problem := verdict(job, outcome):
                failures.append(f"{job.fs.name}, {job.variant.name}: {problem}")
        finally:
            if arguments.keep:
                print(f"    kept in {folder}")
            else:
                shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print(f"powerloss: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
