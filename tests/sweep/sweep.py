#!/usr/bin/env python3
"""System-call fault sweep of vantrel-batch.

Runs the batch tool over a small site, again and again, each time with one system call made to
fail (strace's fault injection: the call returns an error) or the process killed at one call
(SIGKILL on entering it), at every point of the run where that call is made, in both replace
modes; and with malloc failing from the Nth call on, through a small LD_PRELOAD shim. After
every run it checks what a user relies on:

  contents   every page holds exactly its old or its new content, with its owner, mode, ACL and
             extended attributes, its symbolic link and its second name
  exit       a run that did not end exits 1 with a message naming the file and the cause, and
             the log then has no end line; one that ended exits 0 with the end line
  log        a page has its "обработан" line exactly when it holds the new content
  leftovers  after the process exits, nothing is beside the pages but what the next run clears
  clean run  one run without faults afterwards leaves every page with the new content, once,
             with its attributes, and nothing beside it

By default the points of a call with many of them are sampled, deterministically, so that the
sweep takes a few minutes; --full (or VANTREL_SWEEP_FULL=1) runs every point. --case runs the
named cases alone, and --keep leaves their folders for a look. Needs root (a page belongs to
another user), strace, setfacl and a file system with ACLs and user attributes.
"""

import argparse
import concurrent.futures
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test

# The errors each call is made to return: those the call can meet on a real system.
ERRORS = {
    "openat": ("EMFILE", "EPERM", "ENOSPC", "EIO"),
    "read": ("EIO",),
    "write": ("EIO", "ENOSPC"),
    "pwrite64": ("EIO", "ENOSPC"),
    "close": ("EIO", "ENOSPC"),
    "fdatasync": ("EIO", "ENOSPC"),
    "fsync": ("EIO", "ENOSPC"),
    "fchmod": ("EPERM", "EIO"),
    "fchown": ("EPERM", "EIO"),
    "ftruncate": ("EPERM", "EIO"),
    "linkat": ("EPERM", "ENOSPC", "EIO"),
    "rename": ("EPERM", "ENOSPC", "EIO"),
    "renameat": ("EPERM", "ENOSPC", "EIO"),
    "unlink": ("EPERM", "EIO"),
    "newfstatat": ("EIO",),
    "readlink": ("EIO",),
    # The extended attributes and the ACL a rewrite carries over, and the saved copy's record.
    "getxattr": ("EIO",),
    "lgetxattr": ("EIO",),
    "llistxattr": ("EIO",),
    "fsetxattr": ("EPERM", "ENOSPC", "EIO"),
    # The ring that flushes a group's new versions together; without it they are flushed one
    # by one.
    "io_uring_setup": ("ENOMEM", "EPERM"),
    "io_uring_enter": ("EIO", "EINTR"),
}
KILL = "KILL"
MALLOC = "malloc"
# Between two of the calls above a run changes no file, so a kill elsewhere leaves what a kill
# at the next of them leaves: kills are swept at these calls too, and at no others.

# How the tool words each cause (src/platform/files/ErrorTexts.cpp) and a lack of memory.
CAUSE_TEXTS = {
    "EIO": "ошибка ввода-вывода",
    "ENOSPC": "на диске нет свободного места",
    "EPERM": "доступ запрещён",
    "EMFILE": "открыто слишком много файлов",
    MALLOC: "Недостаточно памяти",
}
LOG_NAME = "журнал"  # a message about the log itself names it so
FOLDER_FLUSH_TEXT = "папку с файлом "  # a message about a rewritten page's folder names it so
FOLDER_FLUSH_MANY_TEXT = "папку с файлами "  # ... or, with others of its commit, so
LOG_FAILURE_TEXT = "Не удалось вывести журнал"

START_LINE = "Начало работы программы."
END_LINE = "Конец работы программы."


def processed_line(path):
    return f"Файл {path} обработан."


def not_found_line(path):
    return f"* Файл {path} не найден!"


def not_needed_line(path):
    return f"Файл {path} не нуждается в замене."


def no_text_line(path):
    return f"* В файле {path} заданной строки нет!"


def outcome_lines(path):
    return [line(path) for line in (processed_line, not_found_line, not_needed_line, no_text_line)]


# The two modes. In the first the replacement is as long as the text found, so that a page
# already done is known as such ("не нуждается в замене"); in the second it is shorter, so that
# a page written in place must be cut, and a page done has no text left to find.
FIND = "<b>old</b>"


@dataclass(frozen=True)
class Mode:
    name: str
    options: tuple
    replacement: str
    count: int  # occurrences replaced, -1 for all
    line_when_done: object  # the clean run's line for a page already done


MODES = {
    "first": Mode("first", (), "<b>new</b>", 1, not_needed_line),
    "all": Mode("all", ("--all",), "<i>n</i>", -1, no_text_line),
}


# The site. Every page names itself, so that content put into the wrong file shows.
OTHER_USER = pwd.getpwnam("nobody")  # the owner of a page, and a user named in an ACL


@dataclass(frozen=True)
class Page:
    listed: str  # the path as List.txt gives it
    file: str  # the file that holds its content, links followed
    mode: int = 0o644
    foreign: bool = False  # owned by another user and that user's group
    writable: bool = True  # a page that nobody may write to is left alone
    exists: bool = True
    link_to: str = ""  # the listed path is a symbolic link to this
    second_name: str = ""  # a hard link to the same file
    acl: bool = False  # a named-user ACL entry and a user attribute
    by_rename: bool = True  # rewritten through a new version beside it (not in place)


PAGES = (
    Page("plain.html", "plain.html"),
    Page("link.html", "lib/target.html", link_to="lib/target.html"),
    Page("twin.html", "twin.html", second_name="lib/twin-alias.html", by_rename=False),
    Page("acl.html", "acl.html", mode=0o640, acl=True),
    Page("owned.html", "owned.html", foreign=True),
    Page("readonly.html", "readonly.html", mode=0o444, writable=False),
    Page("missing.html", "missing.html", exists=False),
)
LISTED = [page.listed for page in PAGES]
USER_ATTRIBUTE = ("user.origin", b"site import 2026")


def old_content(page):
    return f"<p>{page.file}: {FIND} and {FIND}</p>\n".encode()


def new_content(page, mode):
    return old_content(page).decode().replace(FIND, mode.replacement, mode.count).encode()


def leftover_name(page):
    folder, name = os.path.split(page.file)
    return os.path.join(folder, f".{name}.vantrel-new")


def journal_name(page):
    """The saved old content of a page rewritten in place, which the next run reads first."""
    folder, name = os.path.split(page.file)
    return os.path.join(folder, f".{name}.vantrel-old")


def journalled(root, page):
    return not page.by_rename and os.path.lexists(os.path.join(root, journal_name(page)))


def build_site(root, acl_blob):
    os.makedirs(os.path.join(root, "lib"))
    for page in PAGES:
        if not page.exists:
            continue
        path = os.path.join(root, page.file)
        with open(path, "wb") as out:
            out.write(old_content(page))
        if page.foreign:
            os.chown(path, OTHER_USER.pw_uid, OTHER_USER.pw_gid)
        os.chmod(path, page.mode)
        if page.link_to:
            os.symlink(page.link_to, os.path.join(root, page.listed))
        if page.second_name:
            os.link(path, os.path.join(root, page.second_name))
        if page.acl:
            os.setxattr(path, "system.posix_acl_access", acl_blob)
            os.setxattr(path, *USER_ATTRIBUTE)
    with open(os.path.join(root, "List.txt"), "wb") as out:
        out.write("".join(f">{path}\r\n" for path in LISTED).encode() + b">\r\n")


# The ACL the page gets: a named-user entry for another user, which widens the mask past what
# the owning group may do.
ACL_TEXT = f"user::rw-,user:{OTHER_USER.pw_uid}:rw-,group::r--,mask::rw-,other::---"


def make_acl_blob(folder):
    probe = os.path.join(folder, "acl-probe")
    with open(probe, "wb"):
        pass
    os.chmod(probe, 0o640)
    subprocess.run(["setfacl", "-m", f"u:{OTHER_USER.pw_name}:rw-", probe], check=True)
    blob = os.getxattr(probe, "system.posix_acl_access")
    assert describe_acl(probe) == ACL_TEXT, describe_acl(probe)
    os.unlink(probe)
    return blob


def site_entries(root):
    """Every name in the site, relative to it, folders included."""
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


SITE_NAMES = {"List.txt", "lib"} | {
    name for page in PAGES if page.exists
    for name in (page.listed, page.file, page.second_name) if name}


# One case and what it gave.
@dataclass(frozen=True)
class Case:
    mode: str
    call: str
    fault: str  # an errno name, KILL, or "fail" for malloc
    point: int

    def __str__(self):
        return f"{self.mode}:{self.call}:{self.fault}:{self.point}"


@dataclass
class Outcome:
    status: int  # the exit status, or minus the signal that ended the process
    out: str
    err: str
    timed_out: bool = False

    @property
    def lines(self):
        return self.out.split("\n")

    @property
    def killed(self):
        """Ended by the sweep's SIGKILL, as a kill case means to."""
        return self.status == -signal.SIGKILL and not self.timed_out


@dataclass
class Finding:
    case: Case
    check: str
    detail: str


@dataclass
class Settings:
    batch: str
    shim: str
    work: str
    acl_blob: bytes
    keep: bool = False


def command(settings, case, mode):
    """The command line of a case's run, and the environment it needs beyond the usual."""
    tool = [settings.batch, *mode.options, "--find", FIND, "--replace", mode.replacement]
    if case.call == MALLOC:
        return tool, {"LD_PRELOAD": settings.shim, "VANTREL_MALLOC_FAIL_FROM": str(case.point)}
    fault = "signal=KILL" if case.fault == KILL else f"error={case.fault}"
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={case.call}",
            "-e", f"inject={case.call}:{fault}:when={case.point}", *tool], {}


def run(argv, cwd, extra_env=None):
    env = dict(os.environ, **(extra_env or {}))
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired as expired:
        return Outcome(-9, (expired.stdout or b"").decode(errors="replace"),
                       (expired.stderr or b"").decode(errors="replace"), timed_out=True)
    return Outcome(done.returncode, done.stdout.decode(errors="replace"),
                   done.stderr.decode(errors="replace"))


# What each page should look like, whichever content it holds.
def attributes(path):
    status = os.lstat(path)
    names = sorted(os.listxattr(path, follow_symlinks=False))
    return {
        "owner": (status.st_uid, status.st_gid),
        "mode": oct(stat.S_IMODE(status.st_mode)),
        "xattrs": {name: os.getxattr(path, name, follow_symlinks=False) for name in names},
    }


def describe_acl(path):
    shown = subprocess.run(["getfacl", "-cpn", path], capture_output=True, text=True)
    return ",".join(shown.stdout.split()) or "none"


def snapshot(root):
    return {page.listed: attributes(os.path.join(root, page.file)) for page in PAGES
            if os.path.lexists(os.path.join(root, page.file))}


def page_state(root, page, mode):
    """'old', 'new', or what is wrong with the content."""
    path = os.path.join(root, page.file)
    if not os.path.lexists(path):
        return "gone"
    with open(path, "rb") as source:
        content = source.read()
    if content == old_content(page):
        return "old"
    if content == new_content(page, mode):
        return "new"
    return f"mixed ({len(content)} bytes: {content[:60]!r})"


# The checks, one function each; each gives a list of findings as (check, detail) pairs.
def check_contents(root, mode, before):
    found = []
    for page in PAGES:
        path = os.path.join(root, page.file)
        if not page.exists:
            if os.path.lexists(os.path.join(root, page.listed)):
                found.append(("contents", f"{page.listed}: made, though it was missing"))
            continue
        state = page_state(root, page, mode)
        if state == "new" and not page.writable:
            found.append(("contents", f"{page.listed}: rewritten, though nobody may write to it"))
        if state not in ("old", "new"):
            # A page caught in its in-place write is whole again once the next run has put
            # back its saved old content, which stands beside it.
            if not journalled(root, page):
                found.append(("contents", f"{page.listed}: {state}"))
            continue
        if page.link_to:
            link = os.path.join(root, page.listed)
            if not os.path.islink(link) or os.readlink(link) != page.link_to:
                found.append(("contents", f"{page.listed}: no longer a link to {page.link_to}"))
        if page.second_name:
            first = os.stat(path)
            second = os.path.join(root, page.second_name)
            if not os.path.exists(second) or not os.path.samestat(first, os.stat(second)):
                found.append(("contents", f"{page.listed}: its second name "
                              f"{page.second_name} parted from it"))
        now = attributes(path)
        was = before[page.listed]
        if now["owner"] != was["owner"]:
            found.append(("contents", f"{page.listed}: owner {now['owner']}, was {was['owner']}"))
        if now["mode"] != was["mode"]:
            found.append(("contents", f"{page.listed}: mode {now['mode']}, was {was['mode']}"))
        if now["xattrs"] != was["xattrs"]:
            lost = sorted(set(was["xattrs"]) - set(now["xattrs"]))
            detail = f"lost {', '.join(lost)}" if lost else "attributes changed"
            if "system.posix_acl_access" in lost:
                detail += f" (ACL {describe_acl(path)}, was {ACL_TEXT})"
            found.append(("contents", f"{page.listed}: {detail}"))
    return found


def check_exit(outcome, case):
    if outcome.timed_out:
        return [("exit", "still running after 60 s")]
    if outcome.killed and case.fault == KILL:
        return []
    ended = END_LINE in outcome.lines
    if outcome.status == 0:
        return [] if ended else [("exit", "exit 0 without the end line")]
    if outcome.status < 0:
        name = signal.Signals(-outcome.status).name
        return [("exit", f"killed by {name} (exit {128 - outcome.status} in a shell): "
                 f"{last_line(outcome.err)}")]
    if outcome.status != 1:
        return [("exit", f"exit {outcome.status}: {last_line(outcome.err)}")]
    found = []
    if ended:
        found.append(("exit", "exit 1, yet the log has the end line"))
    cause = CAUSE_TEXTS.get(MALLOC if case.call == MALLOC else case.fault)
    # The file worked on when the run stopped: the first with no line in the log.
    stopped_at = next((page for page in PAGES if not any(
        line in outcome.lines for line in outcome_lines(page.listed))), None)
    names = [LOG_NAME, "List.txt"]
    if stopped_at:
        names += [stopped_at.listed, stopped_at.file]
    # A page already rewritten when its folder could not be flushed has its line, and the
    # message that stops the run names that page's folder.
    names += [FOLDER_FLUSH_TEXT + page.listed for page in PAGES
              if processed_line(page.listed) in outcome.lines]
    many = re.search(re.escape(FOLDER_FLUSH_MANY_TEXT) + r"(.*?): ", outcome.err)
    if many and all(processed_line(name) in outcome.lines for name in many.group(1).split(", ")):
        names.append(many.group(0))
    if not outcome.err.strip():
        found.append(("exit", "exit 1 with no message"))
    elif cause not in outcome.err:
        found.append(("exit", f"exit 1, the message gives no cause \"{cause}\": "
                      f"{last_line(outcome.err)}"))
    elif case.call != MALLOC and not any(name in outcome.err for name in names):
        found.append(("exit", f"exit 1, the message names neither the log, the list nor "
                      f"{stopped_at.listed if stopped_at else 'a page'}: {last_line(outcome.err)}"))
    return found


def check_log(root, mode, outcome):
    found = []
    # A log that could not be written stops the run: the pages whose lines it was writing, the
    # pages of a group committed together, hold their new content without their lines. They
    # come after every page that has its line.
    log_failed = LOG_FAILURE_TEXT in outcome.err
    unlogged_seen = False
    for page in PAGES:
        if not page.exists:
            continue
        logged = processed_line(page.listed) in outcome.lines
        holds_new = page_state(root, page, mode) == "new"
        # A kill may fall between the rewrite and its line: a killed run only must not log a
        # page it did not rewrite.
        if logged and not holds_new:
            found.append(("log", f"{page.listed}: logged as done, but not rewritten"))
        elif logged and unlogged_seen:
            found.append(("log", f"{page.listed}: logged after a page rewritten without its line"))
        elif holds_new and not logged and not outcome.killed:
            if log_failed:
                unlogged_seen = True
                continue
            found.append(("log", f"{page.listed}: rewritten, but not logged as done"))
    return found


def check_leftovers(root, mode):
    """Beside the pages only a new version of a page still old, which its next rewrite clears."""
    clearable = {leftover_name(page) for page in PAGES
                 if page.by_rename and page.writable and page.exists
                 and page_state(root, page, mode) == "old"}
    # The saved old content of a page rewritten in place, which the next run reads first.
    journals = {journal_name(page) for page in PAGES if not page.by_rename and page.exists}
    found = []
    for name in sorted(site_entries(root) - SITE_NAMES):
        path = os.path.join(root, name)
        status = os.lstat(path)
        if name in clearable and stat.S_ISREG(status.st_mode) and status.st_nlink == 1:
            continue
        if name in journals and stat.S_ISREG(status.st_mode):
            continue
        found.append(("leftovers", f"left {name}"))
    return found


def check_clean_run(settings, root, mode):
    """One run without faults: every page new, its attributes kept, nothing beside it."""
    before = snapshot(root)
    states = {page.listed: page_state(root, page, mode) for page in PAGES if page.exists}
    expected = [START_LINE, ""]
    for page in PAGES:
        if not page.exists or not page.writable:
            expected.append(not_found_line(page.listed))
        elif states[page.listed] != "new":
            # Old, or put back to old from its saved copy first: either way rewritten now.
            expected.append(processed_line(page.listed))
        else:
            expected.append(mode.line_when_done(page.listed))
    expected += ["", END_LINE]
    outcome = run([settings.batch, *mode.options, "--find", FIND, "--replace", mode.replacement],
                  root)
    found = []
    if outcome.status != 0:
        found.append(("clean run", f"exit {outcome.status}: {last_line(outcome.err)}"))
    elif outcome.lines != expected:
        wrong = [line for line in outcome.lines if line not in expected]
        missing = [line for line in expected if line not in outcome.lines]
        found.append(("clean run", f"log differs: has {wrong}, lacks {missing}"))
    for page in PAGES:
        if page.exists and page.writable and page_state(root, page, mode) == "old":
            found.append(("clean run", f"{page.listed}: not rewritten"))
    found += [("clean run", detail) for _, detail in check_contents(root, mode, before)]
    found += [("clean run", f"left {name}") for name in sorted(site_entries(root) - SITE_NAMES)]
    return found


def last_line(text):
    lines = [line for line in text.strip().split("\n") if line]
    return lines[-1] if lines else "(nothing)"


def run_case(settings, case):
    try:
        return checked_case(settings, case)
    except Exception as error:  # a case the checks did not foresee is a finding too
        return [Finding(case, "driver", f"{type(error).__name__}: {error}")]


def checked_case(settings, case):
    mode = MODES[case.mode]
    folder = tempfile.mkdtemp(prefix=f"{case}-".replace(":", "-"), dir=settings.work)
    root = os.path.join(folder, "site")
    try:
        build_site(root, settings.acl_blob)
        before = snapshot(root)
        argv, extra_env = command(settings, case, mode)
        outcome = run(argv, root, extra_env)
        found = (check_contents(root, mode, before) + check_exit(outcome, case)
                 + check_log(root, mode, outcome) + check_leftovers(root, mode))
        found += check_clean_run(settings, root, mode)
        if settings.keep:
            print(f"{case}: kept in {root}\n  {' '.join(shell_quote(a) for a in argv)}"
                  f"{''.join(f' {k}={v}' for k, v in extra_env.items())}\n"
                  f"  exit {outcome.status}\n  stdout: {outcome.out!r}\n  stderr: {outcome.err!r}")
        return [Finding(case, check, detail) for check, detail in found]
    finally:
        if not settings.keep:
            shutil.rmtree(folder, ignore_errors=True)


def shell_quote(text):
    return text if re.fullmatch(r"[\w./=:,+-]+", text) else "'" + text.replace("'", "'\\''") + "'"


# Where each call is made: a reference run, traced, gives how often the tool itself makes each
# call; the calls of the dynamic loader before the tool starts are counted apart, since
# strace's count of invocations includes them.
STARTED_AT = "set_tid_address"


def count_calls(settings, mode):
    folder = tempfile.mkdtemp(prefix=f"reference-{mode.name}-", dir=settings.work)
    tool = [settings.batch, *mode.options, "--find", FIND, "--replace", mode.replacement]
    trace = os.path.join(folder, "trace")
    count_file = os.path.join(folder, "mallocs")
    try:
        for site in ("traced", "counted"):
            build_site(os.path.join(folder, site), settings.acl_blob)
        outcome = run(["strace", "-f", "-qq", "-o", trace, *tool], os.path.join(folder, "traced"))
        if outcome.status != 0:
            sys.exit(f"sweep: the reference run failed: {outcome.err}")
        before, during = {}, {}
        started = False
        with open(trace, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                match = re.match(r"(?:\d+ +)?([a-z_0-9]+)\(", line)
                if not match:
                    continue
                name = match.group(1)
                counts = during if started else before
                counts[name] = counts.get(name, 0) + 1
                started = started or name == STARTED_AT
        run(tool, os.path.join(folder, "counted"),
            {"LD_PRELOAD": settings.shim, "VANTREL_MALLOC_COUNT_FILE": count_file})
        with open(count_file) as counted:
            mallocs = int(counted.read())
        return before, during, mallocs
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def sample(points, key, full, keep=12):
    """Every point, or for a call made more often than `keep` times: the first and the last,
    and every stride-th one from an offset that differs from fault to fault, so that the
    faults of one call cover its points between them."""
    if full or len(points) <= keep:
        return points
    stride = -(-len(points) // keep)
    offset = sum(key.encode()) % stride
    chosen = {points[0], points[-1]} | set(points[offset::stride])
    return sorted(chosen)


def plan(settings, full, only_mode=None):
    cases, sizes = [], []
    for mode in MODES.values():
        if only_mode and mode.name != only_mode:
            continue
        before, during, mallocs = count_calls(settings, mode)
        unswept = sorted(set(during) - set(ERRORS))
        print(f"sweep: {mode.name}: calls made but not swept: {', '.join(unswept)}")
        for call, count in sorted(during.items()):
            if call not in ERRORS:
                continue
            points = list(range(before.get(call, 0) + 1, before.get(call, 0) + count + 1))
            for fault in (*ERRORS[call], KILL):
                chosen = sample(points, f"{call}:{fault}", full)
                cases += [Case(mode.name, call, fault, point) for point in chosen]
                sizes.append((mode.name, call, fault, len(chosen), len(points)))
        points = list(range(1, mallocs + 1))
        chosen = sample(points, "malloc", full, keep=24)
        cases += [Case(mode.name, MALLOC, "fail", point) for point in chosen]
        sizes.append((mode.name, MALLOC, "fail", len(chosen), len(points)))
    return cases, sizes


def parse_case(text):
    try:
        mode, call, fault, point = text.split(":")
        if mode not in MODES:
            raise ValueError
        return Case(mode, call, fault, int(point))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not MODE:CALL:FAULT:N: {text}")


def check_prerequisites():
    if os.geteuid() != 0:
        print("sweep: skipped: needs root, to give a page to another user")
        sys.exit(SKIPPED)
    for tool in ("strace", "setfacl", "getfacl"):
        if shutil.which(tool) is None:
            sys.exit(f"sweep: {tool} is missing (scripts/setup.sh --with-test-tools installs it)")


def summarise(findings, args):
    print(f"\n== {len(findings)} findings in {len({f.case for f in findings})} cases")
    groups = {}
    for finding in findings:
        # One cause shows the same detail at many points: group by it, point and quoted
        # contents aside.
        detail = re.sub(r"\(\d+ bytes: .*\)$", "(...)", finding.detail)
        detail = re.sub(r"vantrel-[a-z0-9]{8}\b", "vantrel-XXXXXXXX", detail)
        key = (finding.check, detail)
        groups.setdefault(key, {})[finding.case] = None
    for (check, detail), cases in sorted(groups.items(), key=lambda item: -len(item[1])):
        cases = list(cases)
        calls = sorted({f"{c.mode}:{c.call}:{c.fault}" for c in cases})
        shown = ", ".join(calls[:6]) + (f" and {len(calls) - 6} more" if len(calls) > 6 else "")
        print(f"{check}: {detail}\n    {len(cases)} cases: {shown}\n"
              f"    e.g. {sys.argv[0]} --batch {args.batch} --shim {args.shim} "
              f"--case {cases[0]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--batch", required=True, help="the vantrel-batch program")
    parser.add_argument("--shim", required=True, help="the malloc shim (a shared library)")
    parser.add_argument("--full", action="store_true",
                        default=os.environ.get("VANTREL_SWEEP_FULL") == "1",
                        help="every point of every call, not a sample")
    parser.add_argument("--mode", choices=sorted(MODES), help="one replace mode only")
    parser.add_argument("--case", type=parse_case, action="append",
                        help="run this case alone, MODE:CALL:FAULT:N (as the report names it)")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    check_prerequisites()

    work = tempfile.mkdtemp(prefix="vantrel-sweep-", dir=os.environ.get("VANTREL_SWEEP_DIR"))
    try:
        settings = Settings(os.path.abspath(args.batch), os.path.abspath(args.shim), work,
                            make_acl_blob(work), args.keep)
        if args.case:
            cases = args.case
        else:
            cases, sizes = plan(settings, args.full, args.mode)
            for mode_name, call, fault, chosen, points in sizes:
                print(f"sweep: {mode_name:5} {call:10} {fault:6} {chosen:3} of {points:3} points")
            print(f"sweep: {len(cases)} cases{'' if args.full else ' (a sample; --full for all)'}")
        started = time.monotonic()
        findings = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for found in pool.map(lambda case: run_case(settings, case), cases):
                if found:
                    print(f"FAIL {found[0].case}: " + "; ".join(
                        f"{finding.check}: {finding.detail}" for finding in found), flush=True)
                findings += found
        print(f"sweep: {len(cases)} cases in {time.monotonic() - started:.0f} s")
        if findings:
            summarise(findings, args)
            return 1
        print("sweep: every case passed")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
