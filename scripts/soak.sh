#!/usr/bin/env bash
# Soaks the batch tool: one run over many small files, then many runs in a row, each killed with
# SIGKILL at a random moment. After every run it checks that each file holds exactly its old or
# its new content and that whatever new version of a page a killed run left beside it is whole;
# at the end, after whole runs that rewrite every page, that no such leftover remains. It records
# each run's peak memory so that a growth from run to run shows. Long; not part of CI.
#
#     scripts/soak.sh [FILES] [RUNS] [FILES_PER_KILLED_RUN]
#
# Defaults: 100000 files, 200 killed runs over 2000 files. SOAK_DIR names the folder to work in
# (default: a new one under TMPDIR or /tmp, removed at the end); a tmpfs there is much faster,
# a disk tests the flushes too. Exits non-zero when a check fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-100000}
runs=${2:-200}
killFiles=${3:-2000}

"$top/scripts/setup.sh" --with-test-tools
"$top/scripts/build.sh" "$top/build/soak" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF \
    -DVANTREL_BUILD_GUI=OFF >/dev/null
tool="$top/build/soak/src/batch/vantrel-batch"

if [ -n "${SOAK_DIR:-}" ]; then
    mkdir -p "$SOAK_DIR"
    work=$(mktemp -d "$SOAK_DIR/vantrel-soak-XXXXXX")
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-soak-XXXXXX")
fi
trap 'rm -rf "$work"' EXIT
echo "soak: working in $work"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

old='<title>Old</title>'
new='<title>New</title>'

# Every page names itself, so that content put into the wrong file shows too. The two titles
# have the same length, so a page of either version has the same size.
page() {
    printf '<html><head>%s</head><body><p>page %d</p></body></html>\n' "$1" "$2"
}

# make_tree DIR COUNT: COUNT pages holding the old title, and the list naming them.
make_tree() {
    local dir=$1 count=$2 i name
    mkdir -p "$dir"
    {
        for ((i = 0; i < count; i++)); do
            printf -v name 'p%06d.html' "$i"
            page "$old" "$i" >"$dir/$name"
            echo ">$name"
        done
        echo ">"
    } >"$dir/List.txt"
    echo "$count" >"$dir.count"
}

# check_tree DIR WHAT: every page is there and holds exactly its old or its new content, and
# nothing else is in the folder but the new versions that killed runs left under the rewriter's
# fixed name for them. Sets CHECK_NEW to the number of pages holding the new content and
# CHECK_LEFTOVERS to the number of such leftovers; each must hold a whole version of its page.
# A leftover is left where it is: the next rewrite of its page must clear it. LEFTOVERS_SEEN
# counts the leftovers that appeared, each once.
LEFTOVERS_SEEN=0
declare -A leftoverBefore=()
check_tree() {
    local dir=$1 what=$2 count extra report leftover name
    local -A leftoverNow=()
    count=$(cat "$dir.count")
    CHECK_LEFTOVERS=0
    for leftover in "$dir"/.p*.html.vantrel-new; do
        [ -e "$leftover" ] || continue
        CHECK_LEFTOVERS=$((CHECK_LEFTOVERS + 1))
        name=$(basename "$leftover")
        leftoverNow[$name]=1
        [ -z "${leftoverBefore[$name]:-}" ] || continue
        LEFTOVERS_SEEN=$((LEFTOVERS_SEEN + 1))
        name=${name#.}
        name=${name%.vantrel-new}
        local index=$((10#${name:1:6}))
        if cmp -s "$leftover" <(page "$new" "$index"); then
            echo "soak: $what: left a new version of $name beside it (whole, with the new title)"
        elif cmp -s "$leftover" <(page "$old" "$index"); then
            echo "soak: $what: left a new version of $name beside it (whole, with the old title)"
        else
            fail "$what: left a new version of $name beside it that is not whole"
        fi
    done
    leftoverBefore=()
    for name in "${!leftoverNow[@]}"; do
        leftoverBefore[$name]=1
    done
    extra=$(cd "$dir" && find . -mindepth 1 ! -name 'p*.html' ! -name List.txt ! -name '.p*.html.vantrel-new' | head -5)
    if [ -n "$extra" ]; then
        fail "$what: left in the folder: $(echo "$extra" | tr '\n' ' ')"
    fi
    report=$(
        cd "$dir"
        {
            find . -maxdepth 1 -name 'p*.html' -printf 'SIZE %f %s\n'
            find . -maxdepth 1 -name 'p*.html' -print0 | xargs -0 -r awk '{ print "LINE " FILENAME " " FNR " " $0 }'
        } | awk -v count="$count" -v old="$old" -v new="$new" '
            function expected(name, title) {
                return sprintf("<html><head>%s</head><body><p>page %d</p></body></html>", title,
                               substr(name, 2, 6) + 0)
            }
            $1 == "SIZE" {
                pages++
                if ($3 != length(expected($2, old)) + 1) { print "size of " $2 " is " $3; wrong++ }
                next
            }
            {
                name = $2; sub(/^\.\//, "", name)
                line = $0; sub(/^LINE [^ ]+ [0-9]+ /, "", line)
                if ($3 != 1) { print "more than one line in " name; wrong++ }
                else if (line == expected(name, new)) { fresh++ }
                else if (line != expected(name, old)) { print "content of " name; wrong++ }
            }
            END {
                if (pages != count) { print pages + 0 " pages instead of " count }
                print "NEW " fresh + 0
            }'
    )
    if echo "$report" | grep -qv '^NEW '; then
        fail "$what: $(echo "$report" | grep -v '^NEW ' | head -5 | tr '\n' ' ')"
    fi
    CHECK_NEW=$(echo "$report" | sed -n 's/^NEW //p')
}

# run_tool DIR FIND REPLACE [KILL_AFTER]: runs the tool in DIR, killing it after KILL_AFTER
# seconds when given; sets RUN_RSS (peak KB), RUN_LINES (log lines), RUN_STATUS and
# RUN_SECONDS (how long it took).
run_tool() {
    local dir=$1 find=$2 replace=$3 killAfter=${4:-} timer child start
    start=$(date +%s.%N)
    (cd "$dir" && exec /usr/bin/time -f '%M' -o "$work/rss" "$tool" --all --find "$find" \
        --replace "$replace" >"$work/log" 2>"$work/err") &
    timer=$!
    if [ -n "$killAfter" ]; then
        sleep "$killAfter"
        child=$(pgrep -P "$timer" || true)
        if [ -n "$child" ]; then
            kill -KILL "$child" 2>/dev/null || true
        fi
    fi
    RUN_STATUS=0
    wait "$timer" || RUN_STATUS=$?
    RUN_SECONDS=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    RUN_RSS=$(tail -1 "$work/rss")
    RUN_LINES=$(wc -l <"$work/log")
}

echo "== one run over $files files"
make_tree "$work/big" "$files"
run_tool "$work/big" "$old" "$new"
elapsed=$RUN_SECONDS
[ "$RUN_STATUS" -eq 0 ] || fail "the run over $files files ended with status $RUN_STATUS"
check_tree "$work/big" "the run over $files files"
fresh=$CHECK_NEW
[ "$fresh" -eq "$files" ] || fail "only $fresh of $files files were rewritten"
printf 'soak: %d files in %.1f s (%.2f ms a file), peak RSS %d KB, %d rewritten\n' \
    "$files" "$elapsed" "$(awk -v e="$elapsed" -v f="$files" 'BEGIN { print e * 1000 / f }')" \
    "$RUN_RSS" "$fresh"
bigRss=$RUN_RSS
rm -rf "$work/big" "$work/big.count"

echo "== $runs runs over $killFiles files, each killed at a random moment"
make_tree "$work/kill" "$killFiles"
run_tool "$work/kill" "$old" "$new"
duration=$RUN_SECONDS
[ "$RUN_STATUS" -eq 0 ] || fail "the timing run ended with status $RUN_STATUS"
fullRss=$RUN_RSS
printf 'soak: a whole run over %d files takes %.2f s, peak RSS %d KB\n' "$killFiles" \
    "$duration" "$fullRss"
check_tree "$work/kill" "the timing run"

rssList=()
killed=0
finished=0
for ((run = 1; run <= runs; run++)); do
    # Turn the version most pages hold into the other, so that every run has work for at least
    # half its length, and kill it at a random moment within the time that work takes.
    if ((CHECK_NEW * 2 >= killFiles)); then
        from=$new to=$old pending=$CHECK_NEW
    else
        from=$old to=$new pending=$((killFiles - CHECK_NEW))
    fi
    delay=$(awk -v seed="$RANDOM$RANDOM" -v d="$duration" -v share="$pending" -v all="$killFiles" \
        'BEGIN { srand(seed); printf "%.3f", rand() * d * share / all * 0.9 }')
    run_tool "$work/kill" "$from" "$to" "$delay"
    if [ "$RUN_STATUS" -eq 0 ]; then
        finished=$((finished + 1))
    else
        killed=$((killed + 1))
    fi
    rssList+=("$RUN_RSS")
    check_tree "$work/kill" "run $run (kill after $delay s, status $RUN_STATUS, $RUN_LINES log lines)"
    if ((run % 20 == 0)); then
        echo "soak: run $run: kill after $delay s, $RUN_LINES log lines, peak RSS $RUN_RSS KB, $CHECK_NEW pages new"
    fi
done

leftAfterKills=$CHECK_LEFTOVERS

# Last whole runs over the same files: the first gives every page the new title, the next two
# rewrite every page, which must clear every leftover; the tree is still fit to work on, and
# memory is as at the first whole run.
run_tool "$work/kill" "$old" "$new"
[ "$RUN_STATUS" -eq 0 ] || fail "the last whole runs ended with status $RUN_STATUS"
check_tree "$work/kill" "the first of the last whole runs"
[ "$CHECK_NEW" -eq "$killFiles" ] || fail "after a whole run only $CHECK_NEW of $killFiles pages are new"
run_tool "$work/kill" "$new" "$old"
[ "$RUN_STATUS" -eq 0 ] || fail "the last whole runs ended with status $RUN_STATUS"
run_tool "$work/kill" "$old" "$new"
[ "$RUN_STATUS" -eq 0 ] || fail "the last whole runs ended with status $RUN_STATUS"
check_tree "$work/kill" "the last whole run"
[ "$CHECK_NEW" -eq "$killFiles" ] || fail "after the last whole run only $CHECK_NEW of $killFiles pages are new"
((CHECK_LEFTOVERS == 0)) || fail "$CHECK_LEFTOVERS leftovers remain after every page was rewritten"
lastRss=$RUN_RSS

sorted=$(printf '%s\n' "${rssList[@]}" | sort -n)
minRss=$(echo "$sorted" | head -1)
maxRss=$(echo "$sorted" | tail -1)
medianRss=$(echo "$sorted" | sed -n "$(((${#rssList[@]} + 1) / 2))p")
echo "soak: $killed runs killed, $finished ended before the kill"
echo "soak: $LEFTOVERS_SEEN new versions left beside their pages by killed runs, $leftAfterKills still there after the last killed run, $CHECK_LEFTOVERS after the last whole runs"
echo "soak: peak RSS of the killed runs: min $minRss KB, median $medianRss KB, max $maxRss KB"
echo "soak: peak RSS of a whole run over $killFiles files: first $fullRss KB, last $lastRss KB; over $files files: $bigRss KB"
# Flat: no killed run above a whole run, and the last whole run as the first, give or take 10%
# and a megabyte (the noise of page-sized allocations).
((maxRss <= fullRss + fullRss / 10 + 1024)) || fail "a killed run took $maxRss KB, more than a whole run ($fullRss KB)"
((lastRss <= fullRss + fullRss / 10 + 1024)) || fail "the last whole run took $lastRss KB against $fullRss KB at first"

if [ "$failures" -ne 0 ]; then
    echo "soak: $failures checks failed"
    exit 1
fi
echo "soak: every check passed"
