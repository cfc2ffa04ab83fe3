#!/usr/bin/env bash
# Writes small pages spread over many folders: make_folders.sh DIR PAGES [FOLDERS [OTHERS]]
# Each page is about 4 KB and holds the shared title once; the pages are split evenly over
# FOLDERS folders (default 100), each of which also holds OTHERS files of 4 KB that no list names
# (default none), so that a short list can stand in folders as large as a long one's. Two lists name them all: List.by-folder.txt one folder after
# the other, List.across.txt with every two consecutive entries in different folders (the first
# page of each folder, then the second of each, ...). List.txt is a copy of the first.
set -euo pipefail
dir=$1
pages=$2
folders=${3:-100}
others=${4:-0}
mkdir -p "$dir"
python3 - "$dir" "$pages" "$folders" "$others" <<'PY'
import os, shutil, sys
root, pages, folders, others = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
each = max(1, pages // folders)
body = "".join(f"<p>Строка {i}: короткий текст страницы.</p>\n" for i in range(56))
names = []
for n in range(pages):
    sub = f"folder{n // each:03d}"
    if n % each == 0:
        os.makedirs(os.path.join(root, sub), exist_ok=True)
        for k in range(others):
            with open(os.path.join(root, sub, f"other{k:06d}.html"), "w") as out:
                out.write("x" * 4000)
    name = f"{sub}/page{n:06d}.html"
    names.append(name)
    with open(os.path.join(root, name), "w", encoding="utf-8") as out:
        out.write("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
                  "<title>Наша студия: страница</title>\n</head>\n<body>\n"
                  f"<h1>Страница {n}</h1>\n{body}</body>\n</html>\n")
across = sorted(range(pages), key=lambda n: (n % each, n // each))
for list_name, order in (("by-folder", range(pages)), ("across", across)):
    with open(os.path.join(root, f"List.{list_name}.txt"), "w", encoding="utf-8", newline="") as out:
        out.write("".join(f">{names[n]}\r\n" for n in order) + ">\r\n")
shutil.copyfile(os.path.join(root, "List.by-folder.txt"), os.path.join(root, "List.txt"))
PY
