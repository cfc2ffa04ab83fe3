"""What a crash copy of the site must show, as lists of violations.

Each check has a kind of its own, so that a summary tells them apart:

  content    a page holds neither its old nor its new content (empty, cut, mixed), a page
             nobody may write to changed, a missing page appeared
  logged     a page whose line had come out before the disk's next flush holds its old content
  metadata   a page lost its owner, group, permission bits, ACL or extended attributes
  names      a page's symbolic link or second name no longer leads to it
  outside    a file not in the list changed, went or appeared, other than the tool's leftovers
  leftover   something beside a page that the README does not name
  restore    after `restore`, a page of a run with --backup does not hold its old content
  rerun      the clean run after the crash does not end well
  fsck       the file system's own check finds a fault
"""

import os
import stat
from dataclasses import dataclass

from sitelayout import (
    PAGES,
    describe,
    leftover_name,
    leftover_names,
    new_content,
    old_content,
    snapshot,
)

LOSS_KINDS = ("content", "logged")  # what a control that flushes too little must show



@dataclass(frozen=True)
class Violation:
    kind: str
    detail: str


def check_pages(site, original, mode, logged_new, loose=False):
    """The pages. LOGGED_NEW holds the listed paths that must hold their new content. LOOSE
    leaves out what only a rewriter that keeps a file's identity can meet (the sed control)."""
    found = []
    for page in PAGES:
        path = os.path.join(site, page.file)
        if not page.exists:
            if os.path.lexists(path):
                found.append(Violation("content", f"{page.listed} appeared"))
            continue
        if not os.path.lexists(path):
            found.append(Violation("content", f"{page.listed} is gone"))
            continue
        now = describe(path)
        allowed = {old_content(page)}
        if page.writable:
            allowed.add(new_content(page, mode))
        if now.content not in allowed:
            # A page caught in its in-place write is put right by the next run from its saved
            # old content beside it; its line comes out only once it is whole.
            if in_place_write_caught(site, page) and page.listed not in logged_new:
                continue
            said = describe_content(now.content, page, mode)
            found.append(Violation("content", f"{page.listed}: {said}"))
        elif page.listed in logged_new and now.content != new_content(page, mode):
            found.append(Violation("logged", f"{page.listed} is old although its line came out"))
        if not loose:
            found += check_identity(site, original, page, now)
    return found


def in_place_write_caught(site, page):
    """Whether the saved old content of a page rewritten in place (a page with a second name)
    stands beside it."""
    saved = os.path.join(site, leftover_name(page, "old"))
    return bool(page.second_name) and os.path.isfile(saved) and not os.path.islink(saved)


def check_identity(site, original, page, now):
    found = []
    was = original[page.file]
    for field in ("kind", "mode", "uid", "gid", "attributes"):
        before, after = getattr(was, field), getattr(now, field)
        if after != before:
            said = f"{page.listed}: {field} {before!r} became {after!r}"
            found.append(Violation("metadata", said))
    if page.link_to:
        leads_to = os.path.realpath(os.path.join(site, page.listed))
        if leads_to != os.path.join(os.path.realpath(site), page.file):
            found.append(Violation("names", f"{page.listed} no longer leads to {page.file}"))
    if page.second_name:
        alias = os.path.join(site, page.second_name)
        if not os.path.lexists(alias) or os.lstat(alias).st_ino != now.inode:
            found.append(Violation("names", f"{page.second_name} is no longer {page.file}"))
    return found


def describe_content(content, page, mode):
    if not content:
        return "empty"
    for name, whole in (("old", old_content(page)), ("new", new_content(page, mode))):
        if whole.startswith(content):
            return f"the first {len(content)} of {len(whole)} bytes of its {name} content"
    return f"{len(content)} bytes, neither old nor new"


def page_names(page):
    names = {page.file}
    if page.link_to:
        names.add(page.listed)
    if page.second_name:
        names.add(page.second_name)
    return names


def check_surroundings(site, original, loose=False):
    """Files outside the list, and leftovers beside pages."""
    found = []
    page_paths = set().union(*(page_names(page) for page in PAGES))
    leftovers = set().union(*(leftover_names(page) for page in PAGES if page.exists))
    now = snapshot(site)
    for path, was in original.items():
        if path in page_paths:
            continue
        if path not in now:
            found.append(Violation("outside", f"{path} is gone"))
        elif now[path] != was:
            found.append(Violation("outside", f"{path} changed"))
    if loose:
        return found
    for path in now.keys() - original.keys():
        if path in leftovers and stat.S_ISREG(now[path].kind):
            continue
        found.append(Violation("leftover", f"{path} was not there before"))
    return found


def leftovers_present(site):
    names = set().union(*(leftover_names(page) for page in PAGES if page.exists))
    return sorted(path for path in names if os.path.lexists(os.path.join(site, path)))


def check_finished(site, original, mode):
    """After a clean run: every page new with all it had, nothing beside it."""
    every_page = {page.listed for page in PAGES if page.exists and page.writable}
    found = check_pages(site, original, mode, every_page)
    found += check_surroundings(site, original)
    for path in leftovers_present(site):
        found.append(Violation("leftover", f"{path} is left after a clean run"))
    return found


def check_restored(site, mode, restore):
    """After `restore` (the finished process RESTORE): every page back to its old content."""
    found = []
    for page in PAGES:
        if not page.exists:
            continue
        with open(os.path.join(site, page.file), "rb") as file:
            content = file.read()
        if content == old_content(page):
            continue
        said = describe_content(content, page, mode)
        exits = f"restore exits {restore.returncode}"
        found.append(Violation("restore", f"{page.listed} holds {said}; {exits}"))
    return found
