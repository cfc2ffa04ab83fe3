"""Escapes of the tool that the swap sweep expects, each with why: (run, move, check).

None is expected: a page is reached through one look at it and its folder, and only what the tool
made is trusted. An entry here names an escape that is known and not yet mended; the sweep fails
on an escape missing here, and on an entry here that no case of the sample shows.
"""

KNOWN_ESCAPES = {}
