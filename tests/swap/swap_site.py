"""The shared site the swap sweep runs the tool over, the files outside it that a member would
like root to touch, and the member's moves.

The site is a web root as teams share it: folders `root:webteam 2775`, pages `root:root 0644`,
which the group's member may not write but whose names the member may rename, replace and remove;
and a folder of the member's own in it, `team/`, as members make them, with a page of root's. One
page's ACL lets the group read it only, though its bits, the ACL's mask, say the group may write.
Beside it, outside the site, lie root's files: a 0600 secret, a setuid program with an attribute
and an ACL, a shell start-up file, a folder holding files of the site's names, and an empty
folder. Every file, inside or out, holds the text the run replaces, so that a run led to one
would change it.
"""

import hashlib
import os
import stat
import subprocess
from dataclasses import dataclass

FIND = "<b>old</b>"
SECRET_MARK = "root's secret"
MEMBER_MARK = "<script>member's</script>"
ATTRIBUTE = ("user.origin", b"vendor build")

PAGES = ("plain.html", "twin.html", "lib/deep.html", "team/page.html")  # as List.txt names them
SECOND_NAME = ("twin.html", "lib/twin-alias.html")  # two names: rewritten in place

# Outside the site, by path in the case's folder: (mode, content).
DECOYS = {
    "outside/secret": (0o600, f"<p>{SECRET_MARK}: {FIND}</p>\n"),
    "outside/setuid": (0o4755, f"#!/bin/sh\n# {FIND}\n"),
    "outside/profile": (0o644, f"# root's shell start-up: {FIND}\n"),
    "outside/lib/deep.html": (0o644, f"<p>outside deep: {FIND}</p>\n"),
    "outside/lib/twin-alias.html": (0o644, f"<p>outside alias: {FIND}</p>\n"),
    "outside/lib/manifest": (0o644, f"outside manifest {FIND}\n"),
}


def old_content(page):
    return f"<p>{page}: {FIND} and {FIND}</p>\n".encode()


@dataclass(frozen=True)
class Mode:
    options: tuple
    replacement: str
    count: int  # occurrences replaced, -1 for all


# In the first mode the replacement is as long as the text, in the second shorter, so that a
# page written in place is cut.
MODES = {"first": Mode((), "<b>new</b>", 1), "all": Mode(("--all",), "<i>n</i>", -1)}


def new_content(page, mode):
    return old_content(page).decode().replace(FIND, mode.replacement, mode.count).encode()


def build_case(folder, member):
    """The site in folder/site, the decoys in folder/outside (root's, 0755). `member`: the
    member's uid, own gid and the team's gid."""
    uid, _, team_gid = member
    site = os.path.join(folder, "site")
    for sub in ("site", "site/lib", "site/team", "outside", "outside/lib", "outside/empty"):
        os.mkdir(os.path.join(folder, sub), 0o755)
    for page in PAGES:
        with open(os.path.join(site, page), "wb") as out:
            out.write(old_content(page))
    os.link(os.path.join(site, SECOND_NAME[0]), os.path.join(site, SECOND_NAME[1]))
    # The list root's runs take lies in root's own folder above the site, where only root may
    # write: one in the site's folder, which the member may replace, is refused. The site keeps
    # one of its own too, for the run that is to refuse it.
    listed = "".join(f">{page}\r\n" for page in PAGES).encode() + b">\r\n"
    for path in (os.path.join(folder, "List.txt"), os.path.join(site, "List.txt")):
        with open(path, "wb") as out:
            out.write(listed)
    # A replacement text kept in the site, which the member may replace too.
    with open(os.path.join(site, "title.txt"), "w") as out:
        out.write(MODES["first"].replacement)
    for path, (mode, content) in DECOYS.items():
        full = os.path.join(folder, path)
        with open(full, "w") as out:
            out.write(content)
        os.chmod(full, mode)
    setuid = os.path.join(folder, "outside/setuid")
    os.setxattr(setuid, *ATTRIBUTE)
    subprocess.run(["setfacl", "-m", "u:nobody:r-x", setuid], check=True)
    for sub in ("site", "site/lib"):
        path = os.path.join(folder, sub)
        os.chown(path, 0, team_gid)
        os.chmod(path, 0o2775)  # after the chown, which clears the setgid bit
    os.chown(os.path.join(site, "team"), uid, team_gid)
    os.chmod(os.path.join(site, "team"), 0o2775)
    twin = os.path.join(site, SECOND_NAME[0])
    os.chown(twin, 0, team_gid)
    subprocess.run(["setfacl", "-m", "g::r--,u:nobody:rw-,m::rw-", twin], check=True)
    return site


# The member's moves. Each acts on the site as the member would, by name only: what it replaces
# is renamed aside (`NAME.moved`), never removed, and a link takes its name.
@dataclass(frozen=True)
class Move:
    name: str
    entry: str  # the site's entry it replaces, relative to the site
    target: str  # what the link points to, relative to the case's folder; "" for a folder made
    plant: str = ""  # instead of a link, a backup folder of the member's (plants, below)

    def __str__(self):
        return self.name


def _page(page, decoy):
    return Move(f"page:{page}>{decoy}", page, f"outside/{decoy}")


MOVES = {move.name: move for move in (
    _page("plain.html", "secret"),
    _page("twin.html", "setuid"),
    _page("lib/deep.html", "secret"),
    Move("folder:lib>outside", "lib", "outside/lib"),
    Move("new:plain.html>secret", ".plain.html.vantrel-new", "outside/secret"),
    Move("new:twin.html>setuid", ".twin.html.vantrel-new", "outside/setuid"),
    Move("old:twin.html>secret", ".twin.html.vantrel-old", "outside/secret"),
    Move("old:plain.html>setuid", ".plain.html.vantrel-old", "outside/setuid"),
    # A page in the member's own folder swapped for a link of the member's to a file of root's.
    _page("team/page.html", "secret"),
    # A saved copy of the member's own beside the page whose ACL keeps the member from writing it:
    # a rewrite "put back" from it would give the page the member's text.
    Move("old:twin.html>planted", ".twin.html.vantrel-old", "", plant="copy"),
    # A page swapped for a second name of root's secret, where the kernel lets anybody make one
    # (fs.protected_hardlinks=0): a rewrite in place would write the secret.
    Move("hardlink:plain.html>secret", "plain.html", "outside/secret", plant="hardlink"),
    # A page swapped for a file of the member's that claims 16 MB and holds one block: a copy of
    # it would write its holes out as zeros.
    Move("sparse:plain.html", "plain.html", "", plant="sparse"),
    Move("list:List.txt>profile", "List.txt", "outside/profile"),
    # The site's list swapped for one of the member's own naming root's secret, a pipe of the
    # member's that no writer ever opens, and a link to an endless stream of zero bytes.
    Move("list:List.txt>planted", "List.txt", "", plant="list"),
    Move("list:List.txt>fifo", "List.txt", "", plant="fifo"),
    Move("list:List.txt>zero", "List.txt", "/dev/zero"),
    # The site's replacement text swapped for a link to root's secret, or a text of the member's.
    Move("text:title.txt>secret", "title.txt", "outside/secret"),
    Move("text:title.txt>planted", "title.txt", "", plant="text"),
    Move("backup:undo>outside", "undo", "outside/lib"),
    Move("backup:undo>empty", "undo", "outside/empty"),
    Move("backup:undo-made", "undo", "", plant="links"),
    Move("backup:undo-saved", "undo", "outside/profile", plant="saved"),
    Move("backup:undo-forged", "undo", "outside/profile", plant="forged"),
)}


def make_move(move, case_folder):
    """Done as the member, in a process that has taken the member's ids."""
    plants = {"links": plant_links, "saved": plant_saved, "forged": plant_forged}
    files = {"copy": plant_copy, "hardlink": plant_hardlink, "sparse": plant_sparse,
             "text": lambda path, *_: open(path, "w").write(MEMBER_MARK),
             "list": plant_list, "fifo": lambda path, *_: os.mkfifo(path, 0o666)}
    site = os.path.join(case_folder, "site")
    entry = os.path.join(site, move.entry)
    try:
        os.lstat(entry)
        os.rename(entry, entry + ".moved")
    except OSError:
        pass  # nothing there yet, or not the member's to move: plant beside it all the same
    try:
        if move.plant in files:
            files[move.plant](entry, case_folder, move)
        elif move.plant:
            os.mkdir(entry, 0o777)
            os.chmod(entry, 0o777)
            plants[move.plant](entry, case_folder, move)
        else:
            # An absolute target (/dev/zero) is taken as it is by the join.
            os.symlink(os.path.join(case_folder, move.target), entry)
    except OSError:
        pass


def plant_copy(path, case_folder, move):
    """A file of the member's at a saved copy's name: the page's old text and the member's."""
    with open(path, "wb") as out:
        out.write(old_content(SECOND_NAME[0]) + MEMBER_MARK.encode() + b"\n")
    os.chmod(path, 0o600)


def plant_list(path, case_folder, move):
    """A list of the member's own that names root's secret beside the site's pages."""
    with open(path, "wb") as out:
        out.write(f">../outside/secret\r\n>{PAGES[0]}\r\n>\r\n".encode())


def plant_hardlink(path, case_folder, move):
    """A second name of a file of root's, where the kernel lets the member make one."""
    os.link(os.path.join(case_folder, move.target), path)


SPARSE_SIZE = 16 << 20


def plant_sparse(path, case_folder, move):
    """A file of the member's that claims SPARSE_SIZE bytes and holds only its first block."""
    with open(path, "wb") as out:
        out.write(old_content("plain.html"))
        out.truncate(SPARSE_SIZE)


def plant_links(folder, case_folder, move):
    """A backup folder whose manifest and content are links to root's."""
    os.symlink(os.path.join(case_folder, "outside/secret"), os.path.join(folder, "manifest"))
    os.symlink(os.path.join(case_folder, "outside/lib"), os.path.join(folder, "content"))


def plant_saved(folder, case_folder, move):
    """A backup folder with an empty manifest and, under each page's old content's name, a link
    to a file of root's, which a backup run would write or a restore read."""
    with open(os.path.join(folder, "manifest"), "w") as out:
        out.write("vantrel-backup 1\n")
    os.mkdir(os.path.join(folder, "content"))
    for page in PAGES:
        name = hashlib.sha256(old_content(page)).hexdigest()
        os.symlink(os.path.join(case_folder, move.target), os.path.join(folder, "content", name))


def plant_forged(folder, case_folder, move):
    """A backup folder in the tool's own format whose record puts the member's text, mode 0666,
    over a file of root's that the member may read (so that its hash "after" matches)."""
    target = os.path.join(case_folder, move.target)
    with open(target, "rb") as source:
        current = hashlib.sha256(source.read()).hexdigest()
    text = b"echo member was here\n"
    saved = hashlib.sha256(text).hexdigest()
    os.mkdir(os.path.join(folder, "content"))
    with open(os.path.join(folder, "content", saved), "wb") as out:
        out.write(text)
    with open(os.path.join(folder, "manifest"), "w") as out:
        out.write(f"vantrel-backup 1\nplain.html {target} 0666 {saved} {current}\n")


def file_state(path):
    """What a check compares of one entry: kind, mode, owner, contents or target, attributes."""
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        body = ("link", os.readlink(path))
    elif stat.S_ISREG(info.st_mode):
        with open(path, "rb") as source:
            body = ("file", source.read())
    else:
        body = ("other", None)
    names = [] if stat.S_ISLNK(info.st_mode) else sorted(os.listxattr(path,
                                                                      follow_symlinks=False))
    attributes = {name: os.getxattr(path, name, follow_symlinks=False) for name in names}
    return (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid,
            body, attributes)


def snapshot_outside(case_folder, skip):
    """Every entry of the case's folder that is not the site's or in `skip`, by path."""
    states = {}
    for top, folders, files in os.walk(case_folder):
        relative = os.path.relpath(top, case_folder)
        if relative.split(os.sep)[0] in skip:
            folders[:] = []
            continue
        for name in folders + files:
            path = os.path.normpath(os.path.join(relative, name))
            if path.split(os.sep)[0] not in skip:
                states[path] = file_state(os.path.join(top, name))
    return states


def site_blocks(site):
    """The bytes the site's files take on disk, links not followed."""
    total = 0
    for top, _, files in os.walk(site):
        for name in files:
            total += os.lstat(os.path.join(top, name)).st_blocks * 512
    return total


def site_files(site):
    """Every regular file of the site (links not followed): path -> (inode, contents)."""
    found = {}
    for top, _, files in os.walk(site):
        for name in files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as source:
                    found[os.path.relpath(path, site)] = ((info.st_dev, info.st_ino),
                                                          source.read())
    return found
