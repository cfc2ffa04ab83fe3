"""Records one run on a fresh file system of the recording disk: makes the file system, lays out
the site, syncs, runs the rewriter (ours, or `sed -i` page by page) and notes the record's
position as each page's line arrives."""

import os
import re
import subprocess
from dataclasses import dataclass, field

import disk
from filesystems import mount_options
from sitelayout import FIND, PAGES, build_site, snapshot

PROCESSED = re.compile(r"^Файл (.*) обработан\.$")


@dataclass(frozen=True)
class Variant:
    name: str
    tool: str  # "vantrel" or "sed"
    mode: object  # sitelayout.Mode
    backup: bool = False
    no_flush: str = ""  # the flush the test shim switches off: "data" or "folder"

    @property
    def control(self):
        return self.tool == "sed" or bool(self.no_flush)


@dataclass
class Recording:
    record: str
    size: int
    root: str  # where the file system was mounted
    start: int  # the record's position when the run began: the site is durable there
    end: int  # after the file system was unmounted
    lines: dict = field(default_factory=dict)  # listed path -> position when its line arrived
    status: int = 0
    errors: str = ""
    original: dict = field(default_factory=dict)  # the site before the run


def batch_command(tools, variant):
    mode = variant.mode
    command = [tools.batch, *mode.options, "--find", FIND, "--replace", mode.replacement]
    if variant.backup:
        command += ["--backup", "../undo"]
    return command


def tool_environment(tools, variant):
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    if variant.no_flush:
        environment.update(LD_PRELOAD=tools.shim, VANTREL_NO_FLUSH=variant.no_flush)
    return environment


def record_run(fs, variant, tools, folder):
    recording_disk = disk.RecordingDisk(folder, fs.size)
    root = os.path.join(folder, "fs")
    os.mkdir(root)
    with recording_disk:
        disk.run(*fs.mkfs, recording_disk.device)
        with disk.mounted(recording_disk.device, root, mount_options(fs, copy=False)):
            site = os.path.join(root, "site")
            build_site(site)
            original = snapshot(site)
            disk.run("sync")
            start = recording_disk.mark()
            recording = Recording(recording_disk.record, fs.size, root, start, 0, original=original)
            if variant.tool == "sed":
                run_sed(site, variant, recording_disk, recording)
            else:
                run_batch(site, variant, tools, recording_disk, recording)
        recording.end = recording_disk.mark()
    return recording


def run_batch(site, variant, tools, recording_disk, recording):
    tool = subprocess.Popen(
        batch_command(tools, variant),
        cwd=site,
        env=tool_environment(tools, variant),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        bufsize=0,
    )
    for line in iter(tool.stdout.readline, b""):
        position = recording_disk.mark()
        if matched := PROCESSED.match(line.decode().rstrip("\n")):
            recording.lines[matched.group(1)] = position
    recording.errors = tool.stderr.read().decode()
    recording.status = tool.wait()


def run_sed(site, variant, recording_disk, recording):
    """The control: `sed -i` page by page, which flushes nothing, a line as each returns."""
    flags = "g" if variant.mode.count < 0 else ""
    script = f"s|{FIND}|{variant.mode.replacement}|{flags}"
    for page in PAGES:
        if not page.exists or not page.writable:
            continue
        sed = ["sed", "-i", "--follow-symlinks", "-e", script, page.listed]
        subprocess.run(sed, cwd=site, check=True)
        recording.lines[page.listed] = recording_disk.mark()
