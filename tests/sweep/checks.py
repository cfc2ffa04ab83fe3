"""What the sweep checks after each run; each check gives a list of (check, detail) pairs."""

import os
import re
import signal
import stat
import subprocess
from dataclasses import dataclass

from fault_table import KILL, MALLOC
from site_pages import journal_name, leftover_name, new_content, old_content

# How the tool words each cause and a lack of memory (src/engine/FileErrorText.{cpp,h}).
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
BACKUP_REFUSED = "vantrel-batch: --backup: "  # the backup folder could not be made ready
LIST_NOT_READ = "список файлов ../List.txt: "  # the list of --list could not be opened or read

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


# The clean run's line for a page already done: the first mode finds its replacement, as long as
# the text found, and says the page needs nothing; the second finds nothing left.
LINE_WHEN_DONE = {"first": not_needed_line, "all": no_text_line}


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


def last_line(text):
    lines = [line for line in text.strip().split("\n") if line]
    return lines[-1] if lines else "(nothing)"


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


def snapshot(root, site):
    return {page.listed: attributes(os.path.join(root, page.file)) for page in site.pages
            if os.path.lexists(os.path.join(root, page.file))}


def site_entries(root):
    """Every name in the site, relative to it, folders included."""
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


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


def journalled(root, page):
    return not page.by_rename and os.path.lexists(os.path.join(root, journal_name(page)))


def check_contents(root, site, mode, before):
    found = []
    for page in site.pages:
        path = os.path.join(root, page.file)
        if not page.exists:
            if os.path.lexists(os.path.join(root, page.listed)):
                found.append(("contents", f"{page.listed}: made, though it was missing"))
            continue
        state = page_state(root, page, mode)
        if state == "new" and not page.writable:
            found.append(("contents", f"{page.listed}: rewritten, though its editor may not "
                          "write to it"))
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
                detail += f" (ACL now {describe_acl(path)})"
            found.append(("contents", f"{page.listed}: {detail}"))
    return found


def stopped_before_pages(outcome, cause, what):
    """A stop before any page: its message must give the cause, and no log may have begun."""
    found = [] if cause in outcome.err else [
        ("exit", f"{what}, the message gives no cause \"{cause}\": {last_line(outcome.err)}")]
    if outcome.out:
        found.append(("exit", f"{what} after the log began"))
    return found


def check_exit(outcome, case, site, backup_folder):
    if outcome.timed_out:
        return [("exit", "still running after 60 s")]
    if outcome.killed and case.fault == KILL:
        return []
    ended = END_LINE in outcome.lines
    cause = CAUSE_TEXTS.get(MALLOC if case.call == MALLOC else case.fault)
    if outcome.status == 0:
        return [] if ended else [("exit", "exit 0 without the end line")]
    if outcome.status < 0:
        name = signal.Signals(-outcome.status).name
        return [("exit", f"killed by {name} (exit {128 - outcome.status} in a shell): "
                 f"{last_line(outcome.err)}")]
    # A backup folder that cannot be made ready, and a list of --list that cannot be read, stop
    # the tool before any page is read.
    if backup_folder and outcome.status == 2 and BACKUP_REFUSED in outcome.err:
        return stopped_before_pages(outcome, cause, "backup refused")
    if not site.list_in_site and outcome.status == 2 and LIST_NOT_READ in outcome.err:
        return stopped_before_pages(outcome, cause, "list not read")
    if outcome.status != 1:
        return [("exit", f"exit {outcome.status}: {last_line(outcome.err)}")]
    found = []
    if ended:
        found.append(("exit", "exit 1, yet the log has the end line"))
    # The file worked on when the run stopped: the first with no line in the log.
    stopped_at = next((page for page in site.pages if not any(
        line in outcome.lines for line in outcome_lines(page.listed))), None)
    names = [LOG_NAME, "List.txt"]
    if backup_folder:
        names.append(backup_folder)  # the saved copy or the record of a page
    if stopped_at:
        names += [stopped_at.listed, stopped_at.file]
    # A page already rewritten when its folder could not be flushed has its line, and the
    # message that stops the run names that page's folder.
    names += [FOLDER_FLUSH_TEXT + page.listed for page in site.pages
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


def check_log(root, site, mode, outcome):
    found = []
    # A log that could not be written stops the run before any further page is committed; the
    # pages committed without their lines come after every page that has its line, and the
    # message names each of them.
    log_failed = LOG_FAILURE_TEXT in outcome.err
    unlogged_seen = False
    for page in site.pages:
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
            if not log_failed:
                found.append(("log", f"{page.listed}: rewritten, but not logged as done"))
            elif page.listed not in outcome.err:
                found.append(("log", f"{page.listed}: rewritten without its line, and the "
                              "message does not name it"))
            unlogged_seen = True
    return found


def check_leftovers(root, site, mode):
    """Beside the pages only a new version of a page still old, which its next rewrite clears."""
    clearable = {leftover_name(page) for page in site.pages
                 if page.by_rename and page.writable and page.exists
                 and page_state(root, page, mode) == "old"}
    # The saved old content of a page rewritten in place, which the next run reads first.
    journals = {journal_name(page) for page in site.pages if not page.by_rename and page.exists}
    found = []
    for name in sorted(site_entries(root) - site.names):
        path = os.path.join(root, name)
        status = os.lstat(path)
        if name in clearable and stat.S_ISREG(status.st_mode) and status.st_nlink == 1:
            continue
        if name in journals and stat.S_ISREG(status.st_mode):
            continue
        found.append(("leftovers", f"left {name}"))
    return found


def clean_run_log(root, site, mode):
    """The log a run without faults gives, from the pages as they are before it."""
    expected = [START_LINE, ""]
    for page in site.pages:
        if not page.exists or not page.writable:
            expected.append(not_found_line(page.listed))
        elif page_state(root, page, mode) != "new":
            # Old, or put back to old from its saved copy first: either way rewritten now.
            expected.append(processed_line(page.listed))
        else:
            expected.append(LINE_WHEN_DONE[mode.name](page.listed))
    return expected + ["", END_LINE]


def check_clean_run(root, site, mode, before, expected, outcome):
    """After one run without faults: every page new, its attributes kept, nothing beside it."""
    found = []
    if outcome.status != 0:
        found.append(("clean run", f"exit {outcome.status}: {last_line(outcome.err)}"))
    elif outcome.lines != expected:
        wrong = [line for line in outcome.lines if line not in expected]
        missing = [line for line in expected if line not in outcome.lines]
        found.append(("clean run", f"log differs: has {wrong}, lacks {missing}"))
    for page in site.pages:
        if page.exists and page.writable and page_state(root, page, mode) == "old":
            found.append(("clean run", f"{page.listed}: not rewritten"))
    found += [("clean run", detail) for _, detail in check_contents(root, site, mode, before)]
    found += [("clean run", f"left {name}") for name in sorted(site_entries(root) - site.names)]
    return found


def check_restore(root, site, mode, original, outcome):
    """After the restore of both runs' backup: every page as it was before the first run,
    content, owner, mode, ACL and attributes, and nothing beside it."""
    found = []
    if outcome.status != 0:
        found.append(("restore", f"exit {outcome.status}: {last_line(outcome.err)}"))
    for page in site.pages:
        state = page_state(root, page, mode) if page.exists else "old"
        if state != "old":
            found.append(("restore", f"{page.listed}: {state}, not its old content"))
    found += [("restore", detail) for _, detail in check_contents(root, site, mode, original)]
    found += [("restore", f"left {name}") for name in sorted(site_entries(root) - site.names)]
    return found
