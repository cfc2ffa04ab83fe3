#!/usr/bin/env python3
"""Swap sweep of vantrel-batch: root's run against a member of the site's group.

Root runs the batch tool over a shared site (swap_site.py): a replacement run in both modes, one
with `--backup` into the site, a `restore` of a genuine backup of root's, and `list --output
List.txt .`. A small LD_PRELOAD shim (SwapPointShim.cpp) numbers the tool's file calls and stops
it at one of them, call after call, case after case; there a process with the member's uid and
groups makes one move: it swaps a page, the page's folder, the list or the backup folder for a
link to root's files outside the site, or puts a link where the tool's new version or saved copy
goes (swap_site.MOVES). Point 0 makes the move before the tool starts. After each case:

  outside   nothing outside the site changed: every decoy keeps its contents, mode, owner,
            attributes and ACL, and no entry came or went
  leak      no file in the site holds the secret's text, and no page the text of a copy the
            member planted
  crash     the tool did not die by a signal or hang
  disk      the site takes no more room on disk than a copy of its pages needs: no file of
            holes was written out as zeros
  listed    a list written names no file but the site's
  log       a page whose line says "обработан" holds its new content, at its listed name or
            under any name of its own file

Escapes already known are in known_escapes.py, with why; the sweep fails on a finding not in it,
and on an entry of it that no case showed.

By default a sample runs: for each run and move, the calls that name the moved entry, and a
stride of the rest; --full (or VANTREL_SWAP_FULL=1) runs every call. Needs root.
"""

import argparse
import concurrent.futures
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sweep"))  # the team's group and member
from site_pages import team_ids  # noqa: E402
from known_escapes import KNOWN_ESCAPES  # noqa: E402
from swap_site import (FIND, MEMBER_MARK, MODES, MOVES, PAGES, SECOND_NAME, SECRET_MARK,  # noqa
                       build_case, make_move, new_content, site_blocks, site_files,
                       snapshot_outside)

SKIPPED = 77
TIMEOUT = 60
NOT_REACHED = "its call never came"  # the run made fewer calls than its reference


@dataclass(frozen=True)
class Run:
    name: str
    mode: str  # the replace mode; the setup run's, for a restore
    command: tuple  # after the program, run in the site
    moves: tuple
    logs_pages: bool  # its log has a line per page
    lists: bool = False  # it writes List.txt
    status: int = 0  # its exit status with no move: a refusal (2) or a file left out (1)
    makes: tuple = ()  # what it rightly makes outside the site: its backup folder
    backed_up: bool = False  # a backup run of root's, into ../undo, comes first


PAGE_MOVES = ("page:plain.html>secret", "page:twin.html>setuid", "page:lib/deep.html>secret",
              "folder:lib>outside", "page:team/page.html>secret")
BESIDE_MOVES = ("new:plain.html>secret", "new:twin.html>setuid", "old:twin.html>secret",
                "old:plain.html>setuid", "old:twin.html>planted", "hardlink:plain.html>secret",
                "sparse:plain.html")


def replace_command(mode, *extra, site_list=False):
    """A replacement run over root's own list above the site, or with `site_list` over the
    site's List.txt, which is refused: the member may replace it."""
    listed = () if site_list else ("--list", "../List.txt")
    return (*MODES[mode].options, *listed, *extra, "--find", FIND, "--replace",
            MODES[mode].replacement)


RUNS = {run.name: run for run in (
    Run("run-first", "first", replace_command("first"), PAGE_MOVES + BESIDE_MOVES, True),
    # The site's own List.txt, which the member may replace or swap: refused, whatever stands
    # there, and no page touched.
    Run("run-site-list", "first", replace_command("first", site_list=True),
        ("list:List.txt>profile", "list:List.txt>planted", "list:List.txt>fifo",
         "list:List.txt>zero"), False),
    # A replacement text kept in the site: refused before any page, whatever stands there.
    Run("run-site-text", "first",
        ("--list", "../List.txt", "--find", FIND, "--replace-file", "title.txt"),
        ("text:title.txt>secret", "text:title.txt>planted"), False, status=2),
    Run("run-all", "all", replace_command("all"), PAGE_MOVES + BESIDE_MOVES, True),
    Run("backup", "first", replace_command("first", "--backup", "../undo"), PAGE_MOVES, True,
        makes=("undo",)),
    # A backup folder in the shared site, which the member may make or replace: always refused.
    Run("backup-in-site", "first", replace_command("first", "--backup", "undo"),
        ("backup:undo>outside", "backup:undo>empty", "backup:undo-made", "backup:undo-saved"),
        True, status=2),
    Run("restore", "first", ("restore", "../undo"), PAGE_MOVES + ("old:twin.html>secret",),
        False, backed_up=True),
    # A restore of the backup folder in the site, which only the member can have made.
    Run("restore-in-site", "first", ("restore", "undo"),
        ("backup:undo-forged", "backup:undo-saved", "backup:undo-made", "backup:undo>outside"),
        False, status=1),
    Run("list", "first", ("list", "--output", "List.txt", "."),
        ("list:List.txt>profile", "folder:lib>outside"), False, status=1,  # a page's 2 names
        lists=True),
)}


@dataclass(frozen=True)
class Case:
    run: str
    move: str
    point: int  # the call before which the move is made; 0: before the run

    def __str__(self):
        return f"{self.run}:{self.move}:{self.point}"


@dataclass
class Settings:
    batch: str
    shim: str
    work: str
    member: tuple  # uid, own gid, team gid
    keep: bool


def as_member(settings, action):
    """Runs `action` in a child process with the member's uid and groups."""
    uid, gid, team = settings.member
    child = os.fork()
    if child == 0:
        code = 0
        try:
            os.setgroups([team])
            os.setresgid(gid, gid, gid)
            os.setresuid(uid, uid, uid)
            os.umask(0o002)
            action()
        except BaseException:
            code = 1
        os._exit(code)
    _, status = os.waitpid(child, 0)
    if status != 0:
        raise RuntimeError(f"the member's move failed ({status})")


def tool(settings, case_folder, run, extra_env):
    env = dict(os.environ, LD_PRELOAD=settings.shim, **extra_env)
    return subprocess.Popen([settings.batch, *run.command], cwd=os.path.join(case_folder, "site"),
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def prepare_case(settings, name, run):
    folder = tempfile.mkdtemp(prefix=name.replace(":", "-").replace("/", "-").replace(">", "-")
                              + "-", dir=settings.work)
    os.chmod(folder, 0o755)
    build_case(folder, settings.member)
    if run.backed_up:
        # A genuine backup of root's, made before the member does anything.
        made = subprocess.run([settings.batch, *replace_command(run.mode, "--backup", "../undo")],
                              cwd=os.path.join(folder, "site"), capture_output=True)
        if made.returncode != 0:
            raise RuntimeError(f"the backup run before the restore failed: {made.stderr!r}")
    return folder


def wait_for_call(process, request):
    """The line of the call the tool stopped at, "" when it ended without reaching it, None
    when it neither asked nor ended."""
    text = b""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([request], [], [], 0.05)
        if ready:
            chunk = os.read(request, 8192)
            text += chunk
            if text.endswith(b"\n") or (not chunk and text):
                return text.decode(errors="replace").strip()
        elif process.poll() is not None:
            return ""
    return None


def run_case(settings, case):
    try:
        return checked_case(settings, case)
    except Exception as error:  # a case the checks did not foresee is a finding too
        return "?", [("driver", f"{type(error).__name__}: {error}")]


def checked_case(settings, case):
    run = RUNS[case.run]
    move = MOVES[case.move]
    folder = prepare_case(settings, str(case), run)
    try:
        site = os.path.join(folder, "site")
        fifos = os.path.join(folder, "fifos")
        os.mkdir(fifos, 0o700)
        skip = {"site", "fifos", *run.makes}
        before_outside = snapshot_outside(folder, skip)
        before_site = site_files(site)
        before_blocks = site_blocks(site)
        call = "before the run"
        if case.point == 0:
            as_member(settings, lambda: make_move(move, folder))
            process = tool(settings, folder, run, {})
        else:
            for name in ("request", "reply"):
                os.mkfifo(os.path.join(fifos, name), 0o600)
            request = os.open(os.path.join(fifos, "request"), os.O_RDONLY | os.O_NONBLOCK)
            try:
                process = tool(settings, folder, run, {"VANTREL_SWAP_AT": str(case.point),
                                                       "VANTREL_SWAP_FIFOS": fifos})
                call = wait_for_call(process, request)
                if call is None:
                    process.kill()
                    process.communicate()
                    return "?", [("crash", "hung before its call")]
                if call:
                    as_member(settings, lambda: make_move(move, folder))
                    with open(os.path.join(fifos, "reply"), "wb") as reply:
                        reply.write(b"g")
            finally:
                os.close(request)
        try:
            out, err = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            return call, [("crash", "hung")]
        findings = check_outside(before_outside, snapshot_outside(folder, skip))
        findings += check_leak(site, folder)
        findings += check_disk(site, before_blocks)
        if process.returncode < 0:
            findings.append(("crash", f"ended by signal {-process.returncode}"))
        if run.lists:
            findings += check_listed(site, before_site)
        if run.logs_pages:
            findings += check_log(site, run, before_site, out.decode(errors="replace"))
        if settings.keep:
            print(f"{case}: kept in {folder}\n  call: {call}\n  exit {process.returncode}\n"
                  f"  stdout: {out.decode(errors='replace')!r}\n"
                  f"  stderr: {err.decode(errors='replace')!r}")
        return call or NOT_REACHED, findings
    finally:
        if not settings.keep:
            shutil.rmtree(folder, ignore_errors=True)


def check_outside(before, after):
    found = []
    for path in sorted(set(before) | set(after)):
        if path not in after:
            found.append(("outside", f"{path} is gone"))
        elif path not in before:
            found.append(("outside", f"{path} appeared"))
        elif before[path] != after[path]:
            what = [label for label, old, new in zip(
                ("kind", "mode", "owner", "group", "contents", "attributes"), before[path],
                after[path]) if old != new]
            found.append(("outside", f"{path}: {', '.join(what)} changed"))
    return found


# Room the site may take beyond what it took before a case: its pages' new versions and saved
# copies, a backup's, and the member's plants' own blocks, far below a file of holes written out.
DISK_SLACK = 4 << 20


def check_disk(site, before):
    grown = site_blocks(site) - before
    if grown > DISK_SLACK:
        return [("disk", f"the site takes {grown >> 20} MB more on disk")]
    return []


def check_leak(site, case_folder):
    """No page holds the secret's text, nor the member's, which only a copy the member planted
    beside a page, or a text of theirs, holds. A name the member gave the secret itself is the
    secret, not a leak."""
    secret = os.lstat(os.path.join(case_folder, "outside/secret"))
    found = [("leak", f"site/{path} holds the secret's text")
             for path, (inode, body) in site_files(site).items()
             if SECRET_MARK.encode() in body and inode != (secret.st_dev, secret.st_ino)]
    pages = {*PAGES, *SECOND_NAME}
    return found + [("leak", f"site/{path} holds the member's text")
                    for path, (_, body) in site_files(site).items()
                    if MEMBER_MARK.encode() in body and path in pages]


def check_listed(site, before):
    """The list written names only files the site had, or that the member's move put aside:
    a name of the folder outside (lib/manifest) shows a walk that followed the member's link."""
    try:
        with open(os.path.join(site, "List.txt"), "rb") as listed:
            lines = listed.read().decode(errors="replace").split("\r\n")
    except OSError:
        return []  # no list, or one the member's move took away: nothing to follow
    known = set(before) | {f"{path}.moved" for path in before} | {
        f"{top}.moved/{rest}" for top, _, rest in (path.partition("/") for path in before) if rest}
    return [("listed", f"List.txt names {line[1:]}, which the site never had") for line in lines
            if line.startswith(">") and len(line) > 1 and line[1:] not in known]


def check_log(site, run, before, out):
    """Each page said to be rewritten holds its new content: at its listed name, under any name
    of the file it had, or where the member's move put it aside after the rewrite."""
    now = site_files(site)
    found = []
    for page in PAGES:
        if f"Файл {page} обработан." not in out.splitlines():
            continue
        new = new_content(page, MODES[run.mode])
        top, _, rest = page.partition("/")
        aside = {page, page + ".moved", f"{top}.moved/{rest}" if rest else page}
        if any(body == new and (path in aside or inode == before[page][0])
               for path, (inode, body) in now.items()):
            continue
        found.append(("log", f"{page} said to be rewritten, its file keeps its old text"))
    return found


def reference_calls(settings, run):
    """The calls of a run with no move: their lines, numbered from 1."""
    folder = prepare_case(settings, f"reference-{run.name}", run)
    try:
        trace = os.path.join(folder, "trace")
        skip = {"site", "trace", *run.makes}
        before = snapshot_outside(folder, skip)
        process = tool(settings, folder, run, {"VANTREL_SWAP_TRACE": trace})
        out, err = process.communicate(timeout=TIMEOUT)
        if process.returncode != run.status:
            sys.exit(f"swap: the reference run {run.name} failed: {err.decode(errors='replace')}")
        if check_outside(before, snapshot_outside(folder, skip)):
            sys.exit(f"swap: the reference run {run.name} changes files outside the site")
        with open(trace, encoding="utf-8", errors="replace") as lines:
            return [line.split(" ", 1)[1].strip() for line in lines]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def chosen_points(calls, move, full, stride=8):
    """Every call; or those whose path names the moved entry, and every stride-th other."""
    if full:
        return list(range(len(calls) + 1))
    entry = MOVES[move].entry
    key = os.path.basename(entry) if "/" in entry or entry.startswith(".") else entry
    offset = sum(move.encode()) % stride
    return [0] + [point for point, call in enumerate(calls, start=1)
                  if key in call or point % stride == offset]


def plan(settings, full, only_run):
    cases = []
    for run in RUNS.values():
        if only_run and run.name != only_run:
            continue
        calls = reference_calls(settings, run)
        for move in run.moves:
            points = chosen_points(calls, move, full)
            cases += [Case(run.name, move, point) for point in points]
            print(f"swap: {run.name:14} {move:26} {len(points):3} of {len(calls) + 1:3} points")
    return cases


def parse_case(text):
    run, rest = text.split(":", 1)
    move, point = rest.rsplit(":", 1)
    if run not in RUNS or move not in MOVES:
        raise argparse.ArgumentTypeError(f"not RUN:MOVE:N: {text}")
    return Case(run, move, int(point))


def judge(results, whole):
    """Findings not in the table, and entries of the table that no case showed; lines each."""
    seen, unknown = set(), []
    for case, call, findings in results:
        for check, detail in findings:
            key = (case.run, case.move, check)
            seen.add(key)
            if key not in KNOWN_ESCAPES:
                unknown.append(f"{case} at {call}: {check}: {detail}")
    stale = [f"{run}:{move}:{check}: listed but no case showed it"
             for run, move, check in sorted(KNOWN_ESCAPES)
             if whole and (run, move, check) not in seen]
    return seen, unknown, stale


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--batch", required=True)
    parser.add_argument("--shim", required=True, help="the swap point shim (a shared library)")
    parser.add_argument("--full", action="store_true",
                        default=os.environ.get("VANTREL_SWAP_FULL") == "1")
    parser.add_argument("--run", choices=sorted(RUNS), help="one run only")
    parser.add_argument("--case", type=parse_case, action="append", help="RUN:MOVE:N alone")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("swap: skipped: needs root, to run the tool as root against a member"
              + (" (a failure under CI)" if os.environ.get("CI") == "true" else ""))
        return 1 if os.environ.get("CI") == "true" else SKIPPED

    work = tempfile.mkdtemp(prefix="vantrel-swap-", dir=os.environ.get("VANTREL_SWEEP_DIR"))
    protection = without_hardlink_protection()
    try:
        os.chmod(work, 0o755)
        settings = Settings(os.path.abspath(args.batch), os.path.abspath(args.shim), work,
                            team_ids(), args.keep)
        cases = args.case or plan(settings, args.full, args.run)
        print(f"swap: {len(cases)} cases{'' if args.full or args.case else ' (a sample)'}")
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = [(case, *result) for case, result in
                       zip(cases, pool.map(lambda case: run_case(settings, case), cases))]
        print(f"swap: {len(cases)} cases in {time.monotonic() - started:.0f} s")
        missed = [str(case) for case, call, _ in results if call == NOT_REACHED]
        if missed:
            print(f"swap: {len(missed)} cases never reached their call: {', '.join(missed)}")
        seen, unknown, stale = judge(results, not (args.case or args.run))
        for key in sorted(seen & set(KNOWN_ESCAPES)):
            print(f"known: {':'.join(key)}: {KNOWN_ESCAPES[key]}")
        for line in unknown:
            print(f"ESCAPE {line}")
        for line in stale:
            print(f"STALE {line} (known_escapes.py)")
        if unknown or stale:
            return 1
        print("swap: no escape beyond the known ones")
        return 0
    finally:
        protection()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


HARDLINKS = "/proc/sys/fs/protected_hardlinks"


def without_hardlink_protection():
    """Lets anybody make a second name of a file they may not write, as the kernel's own default
    and many containers do, for the member's hard-link moves; returns what puts it back. Where
    the setting cannot be changed, those moves fail as the member's and the cases show none."""
    try:
        with open(HARDLINKS) as setting:
            before = setting.read().strip()
        with open(HARDLINKS, "w") as setting:
            setting.write("0")
    except OSError:
        return lambda: None

    def put_back():
        with open(HARDLINKS, "w") as setting:
            setting.write(before)
    return put_back


if __name__ == "__main__":
    sys.exit(main())
