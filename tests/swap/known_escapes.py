"""Escapes of today's tool that the swap sweep expects, each with why: (run, move, check).

Empty this table once page handling takes one look at a page and trusts only what it made; the
sweep fails on an escape missing here, and on an entry here that no case of the sample shows.
"""

# Why, in one line each.
BY_PATH = ("the page is found again by its path after it was read, and a link the member put "
           "at its name is followed: root rewrites the file outside")
IN_PLACE_BY_PATH = ("a page of two names is reopened by its path for its in-place write, "
                    "through the member's link: root writes into the file outside")
FOLDER_BY_PATH = ("the page's folder is reached by its path again, through the link the member "
                  "swapped in: root writes a file of that name in the folder outside")
LINE_PAGE = ("the page's line says it was rewritten while the file rewritten was the one the "
             "member's link led to")
LINE_FOLDER = ("the page's line says it was rewritten while the file rewritten lay in the folder "
               "the member's link led to")
NEW_VERSION_BY_NAME = ("the new version is renamed over the page by its name, so a link the member "
                       "swapped in at that name takes the page's place though its line says "
                       "rewritten")
RESTORE_IN_PLACE_BY_PATH = ("restore puts a page of two names back through a write by its path, "
                            "through the member's link: the old text lands on the file outside")
BACKUP_LINK_FOLLOWED = ("a link at the backup folder's name in the shared site, planted before the "
                        "run or after its first look, is followed to a folder of root's that "
                        "passes the checks: the manifest and saved contents go there")

KNOWN_ESCAPES = {
    ("run-first", "page:plain.html>secret", "outside"): BY_PATH,
    ("run-first", "page:plain.html>secret", "log"): LINE_PAGE,
    ("run-first", "page:twin.html>setuid", "outside"): IN_PLACE_BY_PATH,
    ("run-first", "page:twin.html>setuid", "log"): LINE_PAGE,
    ("run-first", "page:lib/deep.html>secret", "outside"): BY_PATH,
    ("run-first", "page:lib/deep.html>secret", "log"): LINE_PAGE,
    ("run-first", "folder:lib>outside", "outside"): FOLDER_BY_PATH,
    ("run-first", "folder:lib>outside", "log"): LINE_FOLDER,
    ("run-all", "page:plain.html>secret", "outside"): BY_PATH,
    ("run-all", "page:plain.html>secret", "log"): LINE_PAGE,
    ("run-all", "page:twin.html>setuid", "outside"): IN_PLACE_BY_PATH,
    ("run-all", "page:twin.html>setuid", "log"): LINE_PAGE,
    ("run-all", "page:lib/deep.html>secret", "outside"): BY_PATH,
    ("run-all", "page:lib/deep.html>secret", "log"): LINE_PAGE,
    ("run-all", "folder:lib>outside", "outside"): FOLDER_BY_PATH,
    ("run-all", "folder:lib>outside", "log"): LINE_FOLDER,
    ("backup", "page:plain.html>secret", "outside"): BY_PATH,
    ("backup", "page:plain.html>secret", "log"): LINE_PAGE,
    ("backup", "page:twin.html>setuid", "outside"): IN_PLACE_BY_PATH,
    ("backup", "page:twin.html>setuid", "log"): LINE_PAGE,
    ("backup", "page:lib/deep.html>secret", "outside"): BY_PATH,
    ("backup", "page:lib/deep.html>secret", "log"): LINE_PAGE,
    ("backup", "folder:lib>outside", "outside"): FOLDER_BY_PATH,
    ("backup", "folder:lib>outside", "log"): LINE_FOLDER,
    ("run-first", "new:plain.html>secret", "log"): NEW_VERSION_BY_NAME,
    ("run-all", "new:plain.html>secret", "log"): NEW_VERSION_BY_NAME,
    ("restore", "page:twin.html>setuid", "outside"): RESTORE_IN_PLACE_BY_PATH,
    ("backup-in-site", "backup:undo>outside", "outside"): BACKUP_LINK_FOLLOWED,
    ("backup-in-site", "backup:undo>empty", "outside"): BACKUP_LINK_FOLLOWED,
}
