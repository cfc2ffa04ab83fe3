"""The sites the sweep runs the batch tool over, and the users who run it.

Two sites. The administrator's: pages of every kind a rewrite must carry over (a link, a page
with two names, an ACL and a user attribute, a page owned by another user, a read-only and a
missing one). The team's: a shared web root, pages `root:webteam 0664` in `2775` folders, edited
by a member of the group who is not root; no new version can take the pages' owner, so each page
is rewritten in place, and the list lies in a folder of the member's own above the site, since a
list in a folder the whole team may change is refused. Every page names itself, so that content put into the wrong file shows.
"""

import grp
import os
import pwd
import subprocess
import time
from dataclasses import dataclass

OTHER_USER = pwd.getpwnam("nobody")  # the owner of a page, and a user named in an ACL
LIST_NAME = "List.txt"
TEAM_GROUP = "webteam"
TEAM_MEMBER = "webeditor"

FIND = "<b>old</b>"
USER_ATTRIBUTE = ("user.origin", b"site import 2026")


# The two modes. In the first the replacement is as long as the text found, so that a page
# already done is known as such ("не нуждается в замене"); in the second it is shorter, so that
# a page written in place must be cut, and a page done has no text left to find.
@dataclass(frozen=True)
class Mode:
    name: str
    options: tuple
    replacement: str
    count: int  # occurrences replaced, -1 for all


MODES = {
    "first": Mode("first", (), "<b>new</b>", 1),
    "all": Mode("all", ("--all",), "<i>n</i>", -1),
}


@dataclass(frozen=True)
class Page:
    listed: str  # the path as List.txt gives it
    file: str  # the file that holds its content, links followed
    mode: int = 0o644
    foreign: bool = False  # owned by another user and that user's group
    writable: bool = True  # a page its editor may not write to is left alone
    exists: bool = True
    link_to: str = ""  # the listed path is a symbolic link to this
    second_name: str = ""  # a hard link to the same file
    acl: bool = False  # a named-user ACL entry and a user attribute
    by_rename: bool = True  # rewritten through a new version beside it (not in place)


@dataclass(frozen=True)
class Site:
    name: str
    pages: tuple
    folder_mode: int
    team: bool  # the folders and pages belong to root and the team's group
    acl_mode: int  # the mode of a page with an ACL, before its named entry widens the mask
    acl_entry: str  # that entry, as setfacl takes it
    # Where the list is: List.txt in the site, or, where the team may replace what the site holds,
    # a list in the folder above it, the member's own, read through --list.
    list_in_site: bool = True

    @property
    def listed(self):
        return [page.listed for page in self.pages]

    @property
    def list_options(self):
        """What the tool is told of the list: nothing when it reads List.txt in the site."""
        return () if self.list_in_site else ("--list", os.path.join("..", LIST_NAME))

    @property
    def names(self):
        """The names the site holds after any run: the list, the folder and every page's."""
        return {"lib"} | ({LIST_NAME} if self.list_in_site else set()) | {
            name for page in self.pages if page.exists
            for name in (page.listed, page.file, page.second_name) if name}


# A page with two names in the middle of a group: its in-place rewrite falls between pages
# rewritten through new versions.
ADMIN_SITE = Site("admin", (
    Page("plain.html", "plain.html"),
    Page("link.html", "lib/target.html", link_to="lib/target.html"),
    Page("twin.html", "twin.html", second_name="lib/twin-alias.html", by_rename=False),
    Page("acl.html", "acl.html", mode=0o640, acl=True),
    Page("b.html", "b.html", second_name="b2.html", by_rename=False),
    Page("owned.html", "owned.html", foreign=True),
    Page("readonly.html", "readonly.html", mode=0o444, writable=False),
    Page("missing.html", "missing.html", exists=False),
), folder_mode=0o755, team=False, acl_mode=0o640, acl_entry=f"u:{OTHER_USER.pw_name}:rw-")

TEAM_SITE = Site("team", (
    Page("plain.html", "plain.html", mode=0o664, by_rename=False),
    Page("link.html", "lib/target.html", mode=0o664, link_to="lib/target.html", by_rename=False),
    Page("twin.html", "twin.html", mode=0o664, second_name="lib/twin-alias.html",
         by_rename=False),
    Page("acl.html", "acl.html", mode=0o664, acl=True, by_rename=False),
    Page("b.html", "b.html", mode=0o664, second_name="b2.html", by_rename=False),
    Page("readonly.html", "readonly.html", mode=0o444, writable=False),
    Page("missing.html", "missing.html", exists=False),
), folder_mode=0o2775, team=True, acl_mode=0o664, acl_entry=f"u:{OTHER_USER.pw_name}:r--",
    list_in_site=False)

SITES = {site.name: site for site in (ADMIN_SITE, TEAM_SITE)}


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


def make_acl_blob(folder, site):
    """The ACL a site's page gets, as the attribute that holds it: a named-user entry for
    another user, which widens the mask past what the owning group may do."""
    probe = os.path.join(folder, f"acl-probe-{site.name}")
    with open(probe, "wb"):
        pass
    os.chmod(probe, site.acl_mode)
    subprocess.run(["setfacl", "-m", site.acl_entry, probe], check=True)
    blob = os.getxattr(probe, "system.posix_acl_access")
    os.unlink(probe)
    return blob


def holds(lookup):
    try:
        return bool(lookup())
    except KeyError:
        return False


def team_ids():
    """The team's group and its member, made when missing: (uid, the member's own gid, the
    team's gid). Another sweep may be making them at the same moment, and the tools that edit
    the user database refuse while another holds its lock: each step is tried again a while."""
    steps = (
        (lambda: grp.getgrnam(TEAM_GROUP), ["groupadd", "--system", TEAM_GROUP]),
        (lambda: pwd.getpwnam(TEAM_MEMBER),
         ["useradd", "--system", "--user-group", "--no-create-home", "--shell",
          "/usr/sbin/nologin", TEAM_MEMBER]),
        (lambda: TEAM_MEMBER in grp.getgrnam(TEAM_GROUP).gr_mem,
         ["usermod", "--append", "--groups", TEAM_GROUP, TEAM_MEMBER]),
    )
    for done, make in steps:
        attempts = 0
        while not holds(done):
            if attempts == 20:
                raise RuntimeError(f"could not run {' '.join(make)}")
            subprocess.run(make, capture_output=True)
            time.sleep(0.1 * attempts)
            attempts += 1
    member = pwd.getpwnam(TEAM_MEMBER)
    return member.pw_uid, member.pw_gid, grp.getgrnam(TEAM_GROUP).gr_gid


def build_site(root, site, acl_blob, team_gid):
    folders = (root, os.path.join(root, "lib"))
    for folder in folders:
        os.mkdir(folder)
    for page in site.pages:
        if not page.exists:
            continue
        path = os.path.join(root, page.file)
        with open(path, "wb") as out:
            out.write(old_content(page))
        if page.foreign:
            os.chown(path, OTHER_USER.pw_uid, OTHER_USER.pw_gid)
        elif site.team:
            os.chown(path, 0, team_gid)
        os.chmod(path, page.mode)
        if page.link_to:
            os.symlink(page.link_to, os.path.join(root, page.listed))
        if page.second_name:
            os.link(path, os.path.join(root, page.second_name))
        if page.acl:
            os.setxattr(path, "system.posix_acl_access", acl_blob)
            os.setxattr(path, *USER_ATTRIBUTE)
    # A list anybody else could have written is refused: it is root's, and nobody else may write
    # it, whatever the creation mask.
    folder = root if site.list_in_site else os.path.dirname(root)
    list_path = os.path.join(folder, LIST_NAME)
    with open(list_path, "wb") as out:
        out.write("".join(f">{path}\r\n" for path in site.listed).encode() + b">\r\n")
    os.chmod(list_path, 0o644)
    if site.team:
        for folder in folders:
            os.chown(folder, 0, team_gid)
            os.chmod(folder, site.folder_mode)  # after the chown, which clears the setgid bit
