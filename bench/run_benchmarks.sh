#!/usr/bin/env bash
# Runs every benchmark side by side in one run and prints the ratios against their peers:
#  (a) the pass on the adversarial text against one memchr scan of it;
#  (b) the batch tool over 10,000 generated pages, in both modes, against sed -i, perl -pi, the
#      floor (read, write back through a temporary file, flush, rename, flush the folder) and the
#      ceiling (the same without any flush);
#  (c) a run from the window (offscreen) against the batch tool over the same pages;
#  (d) a run that changes 1 % of the pages against sed -i; (e) a --backup run against a plain
#      run; (f) the time to the first file's log line;
#  peak memory of a pass over a large file. Ratios are of medians: a disk's flushes vary a lot
#  from run to run.
# Usage: bench/run_benchmarks.sh [PAGES] [RUNS]
# The pages go to a fresh folder under $VANTREL_BENCH_DIR (default: the system's temporary
# folder); point it at a memory file system such as /dev/shm to measure the programs rather
# than the disk's flushes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-10000}
runs=${2:-5}
"$top/scripts/setup.sh" --with-test-tools
"$top/scripts/build.sh" "$top/build/release" -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON >/dev/null
bin=$top/build/release
work=$(mktemp -d "${VANTREL_BENCH_DIR:-${TMPDIR:-/tmp}}/vantrel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== (a) the pass on an adversarial text"
"$bin/bench/pass_benchmark" --benchmark_format=json --benchmark_out="$work/pass.json" \
    --benchmark_out_format=json --benchmark_min_time=0.5 >/dev/null
python3 - "$work/pass.json" <<'PY'
import json, sys
rows = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
scan = rows["MemchrScan"]
for name, t in rows.items():
    print(f"{name:32s} {t/1000:10.1f} us   {t/scan:6.2f} x memchr")
PY

echo
echo "== (b) $pages pages, every command on a fresh copy"
"$top/bench/make_site.sh" "$work/pristine" "$pages"
find_text='<title>Наша студия: страница</title>'
replace_text='<title>Студия Вантрел: страница</title>'
cd "$work"
prepare="rm -rf $work/site && cp -a $work/pristine $work/site && sync"
files="cd $work/site && sed -n 's/^>\\(..*\\)\\r\$/\\1/p' List.txt"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/batch.json" --prepare "$prepare" \
    -n floor "cd $work/site && $bin/bench/rewrite_floor" \
    -n ceiling "cd $work/site && $bin/bench/rewrite_floor --no-flush" \
    -n vantrel-first "cd $work/site && $bin/src/batch/vantrel-batch --find '$find_text' --replace '$replace_text' >/dev/null" \
    -n vantrel-all "cd $work/site && $bin/src/batch/vantrel-batch --all --find '$find_text' --replace '$replace_text' >/dev/null" \
    -n sed "$files | xargs sed -i 's|$find_text|$replace_text|'" \
    -n perl "$files | xargs perl -pi -e 's{\\Q$find_text\\E}{$replace_text}g'"
python3 - "$work/batch.json" <<'PY'
import json, sys
rows = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
floor = rows["floor"]
for name, t in rows.items():
    print(f"{name:16s} {t:8.3f} s   {t/floor:5.2f} x floor")
for mode in ("vantrel-first", "vantrel-all"):
    print(f"{mode} against sed: {rows[mode]/rows['sed']:.2f} x, against perl: {rows[mode]/rows['perl']:.2f} x, "
          f"against the ceiling: {rows[mode]/rows['ceiling']:.2f} x")
PY
grep -c "Студия Вантрел" "$work/site/section00/page00000.html" >/dev/null

echo
echo "== (c) a run from the window (offscreen) against the batch tool, $pages pages"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/window.json" --prepare "$prepare" \
    -n batch "cd $work/site && $bin/src/batch/vantrel-batch --all --find '$find_text' --replace '$replace_text' >/dev/null" \
    -n window "cd $work/site && QT_QPA_PLATFORM=offscreen $bin/bench/window_run --all '$find_text' '$replace_text'"
python3 - "$work/window.json" <<'PY'
import json, sys
rows = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"window {rows['window']:.3f} s, batch {rows['batch']:.3f} s: {rows['window']/rows['batch']:.2f} x the batch tool")
PY

echo
echo "== (d) $pages pages of which 1 % change, against sed -i over them all"
"$top/bench/make_site.sh" "$work/sparse" "$pages" 100
sparse_prepare="rm -rf $work/site && cp -a $work/sparse $work/site && sync"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/sparse.json" --prepare "$sparse_prepare" \
    -n vantrel-all "cd $work/site && $bin/src/batch/vantrel-batch --all --find '$find_text' --replace '$replace_text' >/dev/null" \
    -n sed "$files | xargs sed -i 's|$find_text|$replace_text|'"
python3 - "$work/sparse.json" <<'PY'
import json, sys
rows = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"vantrel-all {rows['vantrel-all']:.3f} s, sed {rows['sed']:.3f} s: {rows['vantrel-all']/rows['sed']:.2f} x sed")
PY

echo
echo "== (e) a run with --backup against a plain run, $pages pages"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/backup.json" \
    --prepare "$prepare && rm -rf $work/undo" \
    -n plain "cd $work/site && $bin/src/batch/vantrel-batch --all --find '$find_text' --replace '$replace_text' >/dev/null" \
    -n backup "cd $work/site && $bin/src/batch/vantrel-batch --all --backup $work/undo --find '$find_text' --replace '$replace_text' >/dev/null"
python3 - "$work/backup.json" <<'PY'
import json, sys
rows = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"backup {rows['backup']:.3f} s, plain {rows['plain']:.3f} s: {rows['backup']/rows['plain']:.2f} x a plain run")
PY

echo
echo "== (f) time to the first log line, $pages pages"
eval "$prepare"
python3 - "$bin/src/batch/vantrel-batch" "$work/site" "$find_text" "$replace_text" <<'PY'
import subprocess, sys, time
tool, site, find, replace = sys.argv[1:]
start = time.monotonic()
run = subprocess.Popen([tool, "--all", "--find", find, "--replace", replace], cwd=site,
                       stdout=subprocess.PIPE)
lines = 0
first = None
for line in run.stdout:
    lines += 1
    if lines == 3 and first is None:  # the opening line, an empty one, then the first file's
        first = time.monotonic() - start
run.wait()
print(f"first file's line after {first:.3f} s, whole run {time.monotonic() - start:.3f} s")
PY

echo
echo "== peak memory of a pass"
"$bin/bench/pass_memory" 200
