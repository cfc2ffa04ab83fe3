#!/usr/bin/env bash
# Writes one large page full of the shared title: make_big_page.sh DIR MEGABYTES
# The page is big.html, in lines of 114 bytes that each hold the title once (about 9,200
# occurrences a megabyte); List.txt names it alone.
set -euo pipefail
dir=$1
megabytes=$2
mkdir -p "$dir"
python3 - "$dir" "$megabytes" <<'PY'
import os, sys
folder, megabytes = sys.argv[1], int(sys.argv[2])
line = "<p><title>Наша студия: страница</title> пункт списка.</p>\n".encode()
line = line[:-5] + b" " * (114 - len(line)) + b"</p>\n"
chunk = line * ((1 << 20) // len(line))
with open(os.path.join(folder, "big.html"), "wb") as out:
    for _ in range(megabytes):
        out.write(chunk)
with open(os.path.join(folder, "List.txt"), "wb") as out:
    out.write(b">big.html\r\n>\r\n")
print(f"big.html: {megabytes * len(chunk) / 1e6:,.0f} MB, {megabytes * (len(chunk) // len(line)):,} occurrences")
PY
