#!/usr/bin/env bash
# Writes a site of generated pages that share one title: make_site.sh DIR [PAGES] [EVERY]
# Each page is about 20 KB; List.txt names them all. With EVERY, only every EVERY-th page holds
# the shared title (the others another one), for runs that change a small share of a site.
set -euo pipefail
dir=$1
pages=${2:-10000}
every=${3:-1}
mkdir -p "$dir"
python3 - "$dir" "$pages" "$every" <<'PY'
import os, sys
folder, pages, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
body = "".join(f"<p>Абзац {i}: текст страницы, общий для всех страниц шаблона.</p>\n" for i in range(220))
entries = []
for n in range(pages):
    sub = f"section{n // 1000:02d}"
    os.makedirs(os.path.join(folder, sub), exist_ok=True)
    name = f"{sub}/page{n:05d}.html"
    page = ("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
            + ("<title>Наша студия: страница</title>\n" if n % every == 0
               else "<title>Наш архив: страница</title>\n")
            + "</head>\n<body>\n"
            f"<h1>Страница {n}</h1>\n{body}</body>\n</html>\n")
    with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
        out.write(page)
    entries.append(">" + name + "\r\n")
with open(os.path.join(folder, "List.txt"), "w", encoding="utf-8", newline="") as out:
    out.write("".join(entries) + ">\r\n")
PY
