#!/usr/bin/env bash
# Runs the benchmarks, each case side by side in one hyperfine run, and prints medians and the
# ratios of the batch tool to what a user would pick instead: sed -i, perl -pi, sd -s and
# rg -lF piped to sed -i (every one given the texts literally), and to the floor (read, write
# back through a temporary file, flush, rename, flush the folder) and the ceiling (the same
# without any flush). Ratios are of medians: a disk's flushes vary a lot from run to run. Cases:
#   pass        the pass on an adversarial text against one memchr scan of it
#   every       PAGES pages of 20 KB, every one changed, each command on a fresh copy
#   rewritten   the same on a site the batch tool has just rewritten (it undoes the edit first)
#   sparse      PAGES pages of which 1 % change
#   fsync       the floor flushing each new version by fdatasync and by fsync, and the batch tool
#   window      a run from the window (offscreen) against the batch tool, the whole program and
#               its run alone (from the click to the end of the run)
#   backup      a --backup run against a plain one
#   first-line  the time to the first file's log line
#   memory      a pass's peak memory as a multiple of the file's size, streamed and read whole
#   matchers    each kind of match (the plain literal, the literal ignoring case, a pattern with
#               a capture) on its own over a page, against the plain literal
#   regex-every PAGES pages, every one changed by a pattern with a capture, against sed -E -i,
#               perl -pi, sd and rg -l piped to sed -E -i with the same pattern, and against the
#               batch tool's literal edit of the same result
#   regex-sparse
#               the same where 1 % of the pages change
#   icase       the literal ignoring case against the plain literal, on pages that hold it in
#               one case only, every page changed and 1 % changed
#   big         one file of $VANTREL_BENCH_BIG_MB megabytes (default 2200), about 9,200
#               occurrences a megabyte, in both modes against sed -i, with peak memory
#   many        $VANTREL_BENCH_MANY_PAGES pages of 4 KB (default 100000) in 100 folders, a tenth
#               of them in 100 folders, all of them in folders of 100 pages, and a tenth of them
#               in 100 folders as large as the first's, listed folder by folder and across
#               folders, against sed -i, with the time per page and peak memory
#   regex-big   the file of big with a pattern with a capture, against sed -E -i, with peak
#               memory
# big, many and regex-big take minutes: they run only when named, or with "all", each command
# $VANTREL_BENCH_LONG_RUNS times (default 1, no warm-up).
# A case whose commands do not all make the same edit fails, and the others still run; the
# script then ends with status 1, naming it.
# Usage: bench/run_benchmarks.sh [PAGES] [RUNS] [all | CASE...]
# (no case: all but big, many and regex-big)
# The pages go to a fresh folder under $VANTREL_BENCH_DIR (default: the system's temporary
# folder); run once on the disk and once with VANTREL_BENCH_DIR=/dev/shm, which measures the
# programs rather than the disk's flushes.
# The commands are kept in single quotes on purpose: they expand at run time, in the shell
# hyperfine starts, from the variables exported below.
# shellcheck disable=SC2016
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-10000}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
warmup=1
long_runs=${VANTREL_BENCH_LONG_RUNS:-1}
big_megabytes=${VANTREL_BENCH_BIG_MB:-2200}
many_pages=${VANTREL_BENCH_MANY_PAGES:-100000}
measure_memory=""

quick_cases=(pass every rewritten sparse fsync window backup first-line memory matchers
    regex-every regex-sparse icase)
long_cases=(big many regex-big)
if [ $# -eq 0 ]; then
    cases=("${quick_cases[@]}")
elif [ "$1" = all ]; then
    cases=("${quick_cases[@]}" "${long_cases[@]}")
else
    cases=("$@")
fi

# The commands read the texts and places from the environment, so that no text needs quoting
# for the shell that hyperfine starts.
export BENCH_FIND='<title>Наша студия: страница</title>'
export BENCH_REPLACE='<title>Студия Вантрел: страница</title>'
# sed takes a regular expression and a replacement with & and \ of their own: escape them, so
# that sed, like the other programs, is given the texts literally.
sed_pattern() { printf '%s' "$1" | sed -e 's/[]\/$*.^[]/\\&/g'; }
sed_replacement() { printf '%s' "$1" | sed -e 's/[\/&]/\\&/g'; }
BENCH_SED_ALL="s/$(sed_pattern "$BENCH_FIND")/$(sed_replacement "$BENCH_REPLACE")/g"
BENCH_SED_FIRST="0,/$(sed_pattern "$BENCH_FIND")/s//$(sed_replacement "$BENCH_REPLACE")/"
export BENCH_SED_ALL BENCH_SED_FIRST
export BENCH_PERL='s{\Q$ENV{BENCH_FIND}\E}{$ENV{BENCH_REPLACE}}g'
# A pattern with a capture that every program here reads alike (PCRE2, POSIX extended, perl's,
# rg's): the shared title, keeping its end. The replacement is given as the batch tool and sd
# take it ($1); sed is given \1, and perl the template in its own code, since perl expands no
# $1 read from a variable.
export BENCH_REGEX='<title>Наша студия: ([^<]+)</title>'
export BENCH_REGEX_REPLACE='<title>Студия Вантрел: $1</title>'
BENCH_SED_REGEX="s#$BENCH_REGEX#${BENCH_REGEX_REPLACE//\$1/\\1}#g"
BENCH_PERL_REGEX="s{$BENCH_REGEX}{$BENCH_REGEX_REPLACE}g"
export BENCH_SED_REGEX BENCH_PERL_REGEX
# The paths List.txt names, one a line, for the programs that take files as arguments.
export BENCH_LIST_PATHS='s/^>\(..*\)\r$/\1/p'

# A peer's command starts with the listed paths handed to xargs, which runs the program after it.
listed='cd "$BENCH_SITE" && sed -n "$BENCH_LIST_PATHS" List.txt | xargs -d "\n"'
vantrel_first='cd "$BENCH_SITE" && "$BENCH_TOOL" --find "$BENCH_FIND" --replace "$BENCH_REPLACE" >/dev/null'
vantrel_all='cd "$BENCH_SITE" && "$BENCH_TOOL" --all --find "$BENCH_FIND" --replace "$BENCH_REPLACE" >/dev/null'
undo_edit='cd "$BENCH_SITE" && "$BENCH_TOOL" --all --find "$BENCH_REPLACE" --replace "$BENCH_FIND" >/dev/null'
sed_all="$listed"' sed -i "$BENCH_SED_ALL"'
sed_first="$listed"' sed -i "$BENCH_SED_FIRST"'
perl_all="$listed"' perl -pi -e "$BENCH_PERL"'
sd_all="$listed"' sd -s "$BENCH_FIND" "$BENCH_REPLACE"'
rg_sed="$listed"' rg -lF -e "$BENCH_FIND" | xargs -r -d "\n" sed -i "$BENCH_SED_ALL"'
floor='cd "$BENCH_SITE" && "$BENCH_FLOOR"'
floor_fsync='cd "$BENCH_SITE" && "$BENCH_FLOOR" --fsync'
ceiling='cd "$BENCH_SITE" && "$BENCH_FLOOR" --no-flush'
peers=(sed "$sed_all" perl "$perl_all" sd "$sd_all" rg-sed "$rg_sed")
vantrel_regex='cd "$BENCH_SITE" && "$BENCH_TOOL" --regex --all --find "$BENCH_REGEX" --replace "$BENCH_REGEX_REPLACE" >/dev/null'
vantrel_icase='cd "$BENCH_SITE" && "$BENCH_TOOL" --ignore-case --all --find "$BENCH_FIND" --replace "$BENCH_REPLACE" >/dev/null'
sed_regex="$listed"' sed -E -i "$BENCH_SED_REGEX"'
regex_peers=(sed "$sed_regex" perl "$listed"' perl -pi -e "$BENCH_PERL_REGEX"'
    sd "$listed"' sd "$BENCH_REGEX" "$BENCH_REGEX_REPLACE"'
    rg-sed "$listed"' rg -l -e "$BENCH_REGEX" | xargs -r -d "\n" sed -E -i "$BENCH_SED_REGEX"')

# Every run starts after a sync, on a fresh copy of a generated site: fresh_copy SITE
fresh_copy() {
    printf 'rm -rf "$BENCH_SITE" && cp -a "$BENCH_WORK/%s" "$BENCH_SITE" && sync' "$1"
}

# Runs commands side by side in one hyperfine run, into $work/LABEL.json:
# side_by_side LABEL PREPARE NAME COMMAND [NAME COMMAND]...
# With measure_memory set, each command runs under GNU time, which appends its peak resident
# size to $work/LABEL.NAME.kb.
side_by_side() {
    local label=$1 prepare=$2
    shift 2
    local named=()
    while [ $# -gt 0 ]; do
        local command=$2
        if [ -n "$measure_memory" ]; then
            printf '%s\n' "$2" >"$work/$label.$1.sh"
            command="/usr/bin/time -f %M -a -o \"\$BENCH_WORK/$label.$1.kb\" sh \"\$BENCH_WORK/$label.$1.sh\""
        fi
        named+=(-n "$1" "$command")
        shift 2
    done
    hyperfine --warmup "$warmup" --runs "$runs" --export-json "$work/$label.json" \
        --prepare "$prepare" "${named[@]}"
}

# Runs each command once on a fresh copy of a generated site and stops unless all of them leave
# the listed pages alike, and changed: a figure from a peer whose texts quietly matched nothing
# would be worthless. same_edit SITE NAME COMMAND [NAME COMMAND]...
same_edit() {
    local site=$1 first="" expected="" before sum
    shift
    before=$(cd "$work/$site" && sed -n "$BENCH_LIST_PATHS" List.txt | xargs -d '\n' cat | md5sum)
    while [ $# -gt 0 ]; do
        rm -rf "$BENCH_SITE" && cp -a "$work/$site" "$BENCH_SITE"
        if ! sh -c "$2"; then
            echo "$1 failed on $site" >&2
            exit 1
        fi
        sum=$(cd "$BENCH_SITE" && sed -n "$BENCH_LIST_PATHS" List.txt | xargs -d '\n' cat | md5sum)
        if [ "$sum" = "$before" ]; then
            echo "$1 changed nothing in $site" >&2
            exit 1
        elif [ -z "$first" ]; then
            first=$1 expected=$sum
        elif [ "$sum" != "$expected" ]; then
            echo "$1 leaves the pages of $site unlike $first does" >&2
            exit 1
        fi
        shift 2
    done
}

ratios() { python3 "$top/bench/ratios.py" "$@"; }

site_of_every_page() {
    [ -d "$work/every" ] || "$top/bench/make_site.sh" "$work/every" "$pages"
}

site_of_sparse_pages() {
    [ -d "$work/sparse" ] || "$top/bench/make_site.sh" "$work/sparse" "$pages" 100
}

case_pass() {
    echo "== the pass on an adversarial text"
    "$bin/bench/pass_benchmark" --benchmark_format=json --benchmark_out="$work/pass.json" \
        --benchmark_out_format=json --benchmark_min_time=0.5 >/dev/null
    python3 - "$work/pass.json" <<'PY'
import json, sys
rows = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
scan = rows["MemchrScan"]
for name, t in rows.items():
    print(f"{name:32s} {t/1000:10.1f} us   {t/scan:6.2f} x memchr")
PY
}

case_every() {
    echo "== $pages pages, every one changed, each command on a fresh copy"
    site_of_every_page
    same_edit every vantrel-all "$vantrel_all" vantrel-first "$vantrel_first" "${peers[@]}"
    side_by_side every "$(fresh_copy every)" floor "$floor" ceiling "$ceiling" \
        vantrel-first "$vantrel_first" vantrel-all "$vantrel_all" "${peers[@]}"
    ratios "$work/every.json"
}

case_rewritten() {
    echo "== $pages pages, every one changed, on a site the batch tool has just rewritten"
    site_of_every_page
    rm -rf "$BENCH_SITE" && cp -a "$work/every" "$BENCH_SITE"
    side_by_side rewritten "$undo_edit && sync" floor "$floor" ceiling "$ceiling" \
        vantrel-first "$vantrel_first" vantrel-all "$vantrel_all" "${peers[@]}"
    ratios "$work/rewritten.json"
}

case_sparse() {
    echo "== $pages pages of which 1 % change"
    site_of_sparse_pages
    same_edit sparse vantrel-all "$vantrel_all" vantrel-first "$vantrel_first" "${peers[@]}"
    side_by_side sparse "$(fresh_copy sparse)" \
        vantrel-first "$vantrel_first" vantrel-all "$vantrel_all" "${peers[@]}"
    ratios "$work/sparse.json"
}

case_fsync() {
    echo "== $pages pages, each new version flushed by fdatasync and by fsync"
    site_of_every_page
    side_by_side fsync "$(fresh_copy every)" floor-fdatasync "$floor" floor-fsync "$floor_fsync" \
        vantrel-all "$vantrel_all"
    ratios "$work/fsync.json" --pair floor-fsync floor-fdatasync
}

case_window() {
    echo "== a run from the window (offscreen) against the batch tool, $pages pages"
    site_of_every_page
    rm -f "$work/window.run-seconds"
    side_by_side window "$(fresh_copy every)" batch "$vantrel_all" \
        window 'cd "$BENCH_SITE" && QT_QPA_PLATFORM=offscreen "$BENCH_WINDOW" --run-time "$BENCH_WORK/window.run-seconds" --all "$BENCH_FIND" "$BENCH_REPLACE"'
    # The whole program, and its run alone: from the click to the run's end, without the start
    # and the end of the application, against the whole batch tool.
    ratios "$work/window.json" --own-time window "$work/window.run-seconds" \
        --pair window batch --pair window-run batch
}

case_backup() {
    echo "== a run with --backup against a plain run, $pages pages"
    site_of_every_page
    side_by_side backup "$(fresh_copy every) && rm -rf \"\$BENCH_WORK/undo\"" plain "$vantrel_all" \
        backup 'cd "$BENCH_SITE" && "$BENCH_TOOL" --all --backup "$BENCH_WORK/undo" --find "$BENCH_FIND" --replace "$BENCH_REPLACE" >/dev/null'
    ratios "$work/backup.json" --pair backup plain
}

case_first_line() {
    echo "== time to the first log line, $pages pages"
    site_of_every_page
    sh -c "$(fresh_copy every)"
    python3 - <<'PY'
import os, subprocess, time
start = time.monotonic()
run = subprocess.Popen([os.environ["BENCH_TOOL"], "--all", "--find", os.environ["BENCH_FIND"],
                        "--replace", os.environ["BENCH_REPLACE"]],
                       cwd=os.environ["BENCH_SITE"], stdout=subprocess.PIPE)
lines = 0
first = None
for line in run.stdout:
    lines += 1
    if lines == 3 and first is None:  # the opening line, an empty one, then the first file's
        first = time.monotonic() - start
run.wait()
print(f"first file's line after {first:.3f} s, whole run {time.monotonic() - start:.3f} s")
PY
}

case_memory() {
    echo "== peak memory of a pass"
    "$bin/bench/pass_memory" 200
}

case_matchers() {
    echo "== each kind of match on its own over a 20 KB page, without (0) and with (1) the title"
    "$bin/bench/matcher_benchmark" --benchmark_format=json --benchmark_out="$work/matchers.json" \
        --benchmark_out_format=json --benchmark_min_time=0.5 >/dev/null
    python3 - "$work/matchers.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
plain = {b["name"].split("/")[1]: b["real_time"] for b in rows
         if b["name"].startswith("PlainLiteral/") and not b.get("error_occurred")}
for b in rows:
    if b.get("error_occurred"):
        print(f"{b['name']:32s} not run: {b['error_message']}")
        continue
    t, page = b["real_time"], b["name"].split("/")[1]
    print(f"{b['name']:32s} {t/1000:10.2f} us   {t/plain[page]:6.2f} x the plain literal")
PY
}

case_regex_every() {
    echo "== $pages pages, every one changed by a pattern with a capture, each command on a fresh copy"
    site_of_every_page
    same_edit every vantrel-regex "$vantrel_regex" vantrel-literal "$vantrel_all" "${regex_peers[@]}"
    side_by_side regex-every "$(fresh_copy every)" vantrel-regex "$vantrel_regex" \
        vantrel-literal "$vantrel_all" "${regex_peers[@]}"
    ratios "$work/regex-every.json" --pair vantrel-regex vantrel-literal \
        --at-most vantrel-regex sed 1.0 --at-most vantrel-regex perl 1.0
}

case_regex_sparse() {
    echo "== $pages pages of which 1 % change by a pattern with a capture"
    site_of_sparse_pages
    same_edit sparse vantrel-regex "$vantrel_regex" vantrel-literal "$vantrel_all" "${regex_peers[@]}"
    side_by_side regex-sparse "$(fresh_copy sparse)" vantrel-regex "$vantrel_regex" \
        vantrel-literal "$vantrel_all" "${regex_peers[@]}"
    ratios "$work/regex-sparse.json" --pair vantrel-regex vantrel-literal \
        --at-most vantrel-regex rg-sed 0.7
}

case_icase() {
    local site
    # The timed pages hold the title in the case it is given in, so that both find the same;
    # but then a run that took the text byte for byte would pass for one ignoring case. So it
    # must first find the title on a page that holds it in capitals.
    mkdir -p "$work/icase-check"
    python3 - "$work/icase-check" <<'PY'
import os, sys
folder = sys.argv[1]
with open(os.path.join(folder, "a.html"), "w", encoding="utf-8") as out:
    out.write(f"<html><head>{os.environ['BENCH_FIND'].upper()}</head></html>\n")
with open(os.path.join(folder, "List.txt"), "wb") as out:
    out.write(b">a.html\r\n>\r\n")
PY
    same_edit icase-check icase "$vantrel_icase"
    site_of_every_page
    site_of_sparse_pages
    for site in every sparse; do
        echo "== $pages pages ($site), the literal ignoring case against the plain literal"
        same_edit "$site" plain "$vantrel_all" icase "$vantrel_icase"
        side_by_side "icase-$site" "$(fresh_copy "$site")" plain "$vantrel_all" icase "$vantrel_icase"
        ratios "$work/icase-$site.json" --at-most icase plain 1.2
    done
}

case_big() {
    local runs=$long_runs warmup=0 measure_memory=1 mode
    echo "== one file of $big_megabytes MB, in both modes against sed -i"
    # The first-found sed script is GNU sed's own address form: check it on a small file first.
    "$top/bench/make_big_page.sh" "$work/big-check" 3 >/dev/null
    same_edit big-check vantrel-all "$vantrel_all" sed-all "$sed_all"
    same_edit big-check vantrel-first "$vantrel_first" sed-first "$sed_first"
    rm -rf "$work/big-check" "$BENCH_SITE"
    "$top/bench/make_big_page.sh" "$work/big" "$big_megabytes"
    for mode in all first; do
        echo "-- $mode"
        local ours="vantrel_$mode" theirs="sed_$mode"
        side_by_side "big-$mode" "$(fresh_copy big)" \
            "vantrel-$mode" "${!ours}" "sed-$mode" "${!theirs}"
        ratios "$work/big-$mode.json" --memory "$work/big-$mode"
    done
    rm -rf "$work/big" "$BENCH_SITE"
}

case_regex_big() {
    local runs=$long_runs warmup=0 measure_memory=1
    echo "== one file of $big_megabytes MB, a pattern with a capture against sed -E -i"
    "$top/bench/make_big_page.sh" "$work/big-check" 3 >/dev/null
    same_edit big-check vantrel-regex "$vantrel_regex" sed "$sed_regex"
    rm -rf "$work/big-check" "$BENCH_SITE"
    "$top/bench/make_big_page.sh" "$work/big" "$big_megabytes"
    side_by_side regex-big "$(fresh_copy big)" vantrel-regex "$vantrel_regex" sed "$sed_regex"
    ratios "$work/regex-big.json" --memory "$work/regex-big" --peak-at-most vantrel-regex 64
    rm -rf "$work/big" "$BENCH_SITE"
}

case_many() {
    local runs=$long_runs warmup=0 measure_memory=1 tenth=$((many_pages / 10)) shape
    local count folders others order label
    # Set beside the first, the second tells what a longer list costs a page; but its folders are
    # ten times larger too. The third holds the second's pages in folders as small as the
    # first's, and the fourth the first's pages in folders as large as the second's (with files
    # no list names): beside the second, it tells what a longer list costs in the same folders.
    for shape in "$tenth 100 0" "$many_pages 100 0" "$many_pages $((many_pages / 100)) 0" \
        "$tenth 100 $(((many_pages - tenth) / 100))"; do
        read -r count folders others <<<"$shape"
        echo "== $count pages of 4 KB in $folders folders (and $others other files in each), against sed -i"
        "$top/bench/make_folders.sh" "$work/folders" "$count" "$folders" "$others"
        for order in by-folder across; do
            echo "-- listed $order"
            label="many-$count-in-$folders-with-$others-$order"
            side_by_side "$label" \
                "$(fresh_copy folders) && cp \"\$BENCH_SITE/List.$order.txt\" \"\$BENCH_SITE/List.txt\"" \
                vantrel-all "$vantrel_all" sed "$sed_all"
            ratios "$work/$label.json" --pages "$count" --memory "$work/$label"
        done
        rm -rf "$work/folders" "$BENCH_SITE"
    done
}

for name in "${cases[@]}"; do
    if ! declare -F "case_${name//-/_}" >/dev/null; then
        echo "no such case: $name (the cases: ${quick_cases[*]} ${long_cases[*]}, or all)" >&2
        exit 2
    fi
done

"$top/scripts/setup.sh" --with-test-tools
"$top/scripts/build.sh" "$top/build/release" -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON >/dev/null
bin=$top/build/release
work=$(mktemp -d "${VANTREL_BENCH_DIR:-${TMPDIR:-/tmp}}/vantrel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export BENCH_WORK=$work BENCH_SITE=$work/site
export BENCH_TOOL=$bin/src/batch/vantrel-batch BENCH_FLOOR=$bin/bench/rewrite_floor
export BENCH_WINDOW=$bin/bench/window_run

# Each case runs in a shell of its own, so that one that fails (its commands make unlike edits,
# or one of them fails) stops there and the others still run.
failed=()
for name in "${cases[@]}"; do
    echo
    set +e
    (
        set -e
        "case_${name//-/_}"
    )
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
        echo "-- $name failed" >&2
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
