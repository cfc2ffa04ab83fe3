"""Rebuilds the disk as a power cut during a recorded run may have left it, and checks each such
crash state on a copy: at every flush point (every write before the flush kept), and at sampled
points between two flushes, where the disk may have kept any of the writes issued since the
last flush and lost the others."""

import concurrent.futures
import os
import random
import shutil
import subprocess
from dataclasses import dataclass, field

import checks
import disk
from driver import batch_command
from filesystems import mount_options
from record import FLUSH, Replay, apply_write, flush_points, read_record


@dataclass(frozen=True)
class CrashState:
    durable: int  # every write before this entry is on the disk
    extra: tuple = ()  # and these writes after it
    index: int = 0
    # The next flush: a power cut at any moment before it may leave this state. A page whose
    # line came out before it (its position at most this) must hold its new content here.
    until: int = 0

    @property
    def name(self):
        kept = f" + {len(self.extra)} later writes" if self.extra else ""
        return f"state {self.index}: entry {self.durable}{kept}"


@dataclass
class Outcome:
    states: int = 0
    flush_points: int = 0
    violations: dict = field(default_factory=dict)  # kind -> [(state, detail)]

    def add(self, state, found):
        for violation in found:
            self.violations.setdefault(violation.kind, []).append((state.name, violation.detail))

    def caught_loss(self):
        return any(kind in self.violations for kind in checks.LOSS_KINDS)


def crash_states(entries, recording, samples, seed):
    """The flush points of the run (and its start), then SAMPLES points between flushes."""
    flushes = flush_points(entries, recording.start, recording.end)
    states = [CrashState(recording.start)] + [CrashState(f) for f in flushes]
    bounds = [recording.start] + flushes + [recording.end]
    gaps = []
    for first, last in zip(bounds, bounds[1:]):
        if first >= last:
            continue
        after = first + 1 if entries[first].kind == FLUSH else first
        writes = [i for i in range(after, last) if entries[i].kind != FLUSH]
        if writes:
            gaps.append((first, writes))
    chosen = random.Random(seed)
    sampled = []
    for _ in range(samples if gaps else 0):
        first, writes = chosen.choice(gaps)
        kept = tuple(i for i in writes if chosen.random() < 0.5) or (chosen.choice(writes),)
        sampled.append(CrashState(first, kept))
    unique = {(state.durable, state.extra): state for state in states + sampled}
    ordered = sorted(unique.values(), key=lambda state: (state.durable, state.extra))
    following = {first: last for first, last in zip(bounds, bounds[1:])}
    following[bounds[-1]] = bounds[-1]
    numbered = [
        CrashState(state.durable, state.extra, n, following[state.durable])
        for n, state in enumerate(ordered)
    ]
    return numbered, len(flushes)


def must_be_new(lines, state):
    """The listed paths whose line had come out (LINES: path -> the record's position when it
    arrived) before the next flush after STATE: a power cut after the line may leave STATE."""
    return {path for path, position in lines.items() if position <= state.until}


class Checker:
    """Checks crash states of one recording. Each crash copy is mounted where the recorded file
    system was, in a mount namespace of the worker's own, so that the paths the run wrote into
    its backup's manifest lead to the copy's files."""

    def __init__(self, fs, variant, tools, recording, root):
        self.fs = fs
        self.variant = variant
        self.tools = tools
        self.recording = recording
        self.root = root

    def check(self, state, image):
        try:
            return self._check(state, image)
        finally:
            os.unlink(image)

    def _check(self, state, image):
        logged_new = must_be_new(self.recording.lines, state)
        original = self.recording.original
        site = os.path.join(self.root, "site")
        options = mount_options(self.fs, copy=True)
        loose = self.variant.tool == "sed"
        with disk.loop_device(image) as device, disk.mounted(device, self.root, options):
            found = checks.check_pages(site, original, self.variant.mode, logged_new, loose)
            found += checks.check_surroundings(site, original, loose)
        found += self._fsck(image)
        if self.variant.control:
            return found
        with disk.loop_device(image) as device, disk.mounted(device, self.root, options):
            if self.variant.backup:
                restore = self._tool(site, ["restore", "../undo"])
                found += checks.check_restored(site, self.variant.mode, restore)
            rerun = self._tool(site, batch_command(self.tools, self.variant)[1:])
            if rerun.returncode != 0:
                said = f"the clean run exits {rerun.returncode}: {rerun.stderr.strip()[-300:]}"
                found.append(checks.Violation("rerun", said))
            found += checks.check_finished(site, original, self.variant.mode)
        return found

    def _tool(self, site, arguments):
        return subprocess.run(
            [self.tools.batch, *arguments],
            cwd=site,
            capture_output=True,
            text=True,
            env=dict(os.environ, LC_ALL="C.UTF-8"),
        )

    def _fsck(self, image):
        checked = subprocess.run([*self.fs.check, image], capture_output=True, text=True)
        if checked.returncode == 0:
            return []
        said = f"{' '.join(self.fs.check)} exits {checked.returncode}: {checked.stdout[-300:]}"
        return [checks.Violation("fsck", said)]


_checker = None  # the worker's


def start_worker(checker):
    global _checker
    _checker = checker
    disk.private_mounts()


def check_in_worker(state, image):
    return _checker.check(state, image)


def make_image(replayed, entries, state, image):
    replayed.advance_to(state.durable)
    subprocess.run(["cp", "--sparse=always", replayed.image_path, image], check=True)
    if state.extra:
        descriptor = os.open(image, os.O_RDWR)
        try:
            for i in state.extra:
                apply_write(replayed.record, entries[i], descriptor)
        finally:
            os.close(descriptor)


def replay(fs, variant, tools, recording, folder, samples, workers, seed=20):
    """Checks every crash state; a control stops at its first loss."""
    entries = read_record(recording.record)
    states, flushes = crash_states(entries, recording, samples, seed)
    outcome = Outcome(flush_points=flushes)
    checker = Checker(fs, variant, tools, recording, recording.root)
    replayed = Replay(recording.record, entries, os.path.join(folder, "replay.img"), recording.size)
    pending = {}

    def collect(wait_for):
        done, _ = concurrent.futures.wait(pending, return_when=wait_for)
        for future in done:
            outcome.states += 1
            outcome.add(pending.pop(future), future.result())

    try:
        pool = concurrent.futures.ProcessPoolExecutor(
            workers, initializer=start_worker, initargs=(checker,)
        )
        with pool:
            for state in states:
                if len(pending) >= 2 * workers:
                    collect(concurrent.futures.FIRST_COMPLETED)
                if variant.control and outcome.caught_loss():
                    break
                image = os.path.join(folder, f"state-{state.index}.img")
                make_image(replayed, entries, state, image)
                pending[pool.submit(check_in_worker, state, image)] = state
            while pending:
                collect(concurrent.futures.ALL_COMPLETED)
    finally:
        replayed.close()
    return outcome
