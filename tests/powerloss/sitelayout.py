"""The site the recorded runs rewrite, the two replace modes, and what a crash copy of it must
show."""

import os
import pwd
import stat
import subprocess
from dataclasses import dataclass

FIND = "<b>old</b>"
START_LINE = "Начало работы программы."


def processed_line(path):
    return f"Файл {path} обработан."


@dataclass(frozen=True)
class Mode:
    name: str
    options: tuple
    replacement: str
    count: int  # occurrences replaced, -1 for all


# In the first mode the replacement is as long as the text found; in the second it is shorter,
# so that a page rewritten in place must be cut.
MODES = {
    "first": Mode("first", (), "<b>new</b>", 1),
    "all": Mode("all", ("--all",), "<i>n</i>", -1),
}

OTHER_USER = pwd.getpwnam("nobody")  # the owner of a page, and the user its ACL names
USER_ATTRIBUTE = ("user.origin", b"site import 2026")
ACL_TEXT = f"u::rw-,u:{OTHER_USER.pw_name}:r--,g::r--,m::r--,o::---"


@dataclass(frozen=True)
class Page:
    listed: str  # the path as List.txt gives it
    file: str  # the file that holds its content, links followed
    size: int = 0  # filler bytes after the page's line
    mode: int = 0o644
    foreign: bool = False  # owned by another user and that user's group
    writable: bool = True  # nobody may write to it: left alone
    exists: bool = True
    link_to: str = ""  # the listed path is a symbolic link to this
    second_name: str = ""  # a hard link to the same file
    acl: bool = False  # a named-user ACL entry and a user attribute


def plain_pages():
    """Pages in a folder tree, most small, a few spanning many blocks; more than one group."""
    pages = []
    for folder in range(6):
        for number in range(25):
            size = 200_000 if number % 12 == 5 else 1_500 + 97 * number
            path = f"pages/{folder:02}/page-{number:02}.html"
            pages.append(Page(path, path, size=size))
    return pages


SPECIAL_PAGES = [
    Page("link.html", "lib/target.html", link_to="lib/target.html"),
    Page("twin.html", "twin.html", second_name="lib/twin-alias.html"),
    Page("acl.html", "acl.html", mode=0o640, acl=True),
    Page("owned.html", "owned.html", foreign=True),
    Page("readonly.html", "readonly.html", mode=0o444, writable=False),
    Page("missing.html", "missing.html", exists=False),
]
PAGES = plain_pages()[:70] + SPECIAL_PAGES + plain_pages()[70:]
OUTSIDE = "outside.html"  # holds the text but is not listed


def old_content(page):
    head = f"<p>{page.file}: {FIND} and {FIND}</p>\n"
    filler = "".join(f"<p>{page.file} line {n}</p>\n" for n in range(page.size // 32))
    return (head + filler).encode()


def new_content(page, mode):
    return old_content(page).decode().replace(FIND, mode.replacement, mode.count).encode()


def leftover_name(page, kind):
    """What the tool may leave beside a page: its new version ("new"), or the saved old content
    of an in-place rewrite ("old")."""
    folder, name = os.path.split(page.file)
    return os.path.join(folder, f".{name}.vantrel-{kind}")


def leftover_names(page):
    return {leftover_name(page, kind) for kind in ("new", "old")}


def build_site(site):
    os.makedirs(os.path.join(site, "lib"))
    for page in PAGES:
        if not page.exists:
            continue
        path = os.path.join(site, page.file)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(old_content(page))
        if page.foreign:
            os.chown(path, OTHER_USER.pw_uid, OTHER_USER.pw_gid)
        os.chmod(path, page.mode)
        if page.link_to:
            os.symlink(page.link_to, os.path.join(site, page.listed))
        if page.second_name:
            os.link(path, os.path.join(site, page.second_name))
        if page.acl:
            subprocess.run(["setfacl", "-m", ACL_TEXT, path], check=True)
            os.setxattr(path, *USER_ATTRIBUTE)
    with open(os.path.join(site, OUTSIDE), "wb") as out:
        out.write(f"<p>{FIND} is kept here</p>\n".encode())
    with open(os.path.join(site, "List.txt"), "wb") as out:
        out.write("".join(f">{page.listed}\r\n" for page in PAGES).encode() + b">\r\n")


@dataclass(frozen=True)
class Entry:
    """What the harness compares of a file or folder: all but its times."""

    kind: int
    mode: int
    uid: int
    gid: int
    inode: int
    target: str
    content: bytes
    attributes: tuple


def describe(path):
    status = os.lstat(path)
    target, content, attributes = "", b"", ()
    if stat.S_ISLNK(status.st_mode):
        target = os.readlink(path)
    else:
        if stat.S_ISREG(status.st_mode):
            with open(path, "rb") as file:
                content = file.read()
        attributes = tuple(
            sorted((name, os.getxattr(path, name)) for name in os.listxattr(path))
        )
    return Entry(
        stat.S_IFMT(status.st_mode),
        stat.S_IMODE(status.st_mode),
        status.st_uid,
        status.st_gid,
        status.st_ino,
        target,
        content,
        attributes,
    )


def snapshot(site):
    """Every entry under SITE, by its path relative to SITE."""
    entries = {}
    for folder, folders, files in os.walk(site):
        for name in folders + files:
            path = os.path.join(folder, name)
            entries[os.path.relpath(path, site)] = describe(path)
    return entries
