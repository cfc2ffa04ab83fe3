#!/usr/bin/env bash
# Every installed program has a manual page, which renders without a single warning from man
# and groff at the width of a terminal and at the width lintian uses, and has a NAME line that
# mandb can index for apropos; the batch tool's page describes every option and command its
# --help names.
. "$(dirname "$0")/common.sh"
need man lexgrog

install_tree
pages=$work/root/usr/share/man/man1

for program in "$work/root/usr/bin"/*; do
    page=${program##*/}
    file=$pages/$page.1.gz
    if [ ! -f "$file" ]; then
        fail "$page.1.gz is not installed in share/man/man1"
        continue
    fi
    for width in 80 120; do
        if ! LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings=w -E UTF-8 -l "$file" \
            >"$work/$page.txt" 2>"$work/$page.warnings" || [ -s "$work/$page.warnings" ]; then
            fail "man -l $page.1.gz at width $width:"
            cat "$work/$page.warnings" >&2
        fi
    done
    # What mandb records for whatis and apropos: the name, a dash and the summary.
    whatis=$(LC_ALL=C.UTF-8 lexgrog "$file" 2>&1) || true
    if [[ $whatis != *": \"$page - "?* ]]; then
        fail "lexgrog finds no NAME line in $page.1.gz: $whatis"
    fi
done

# The page as rendered at 120 columns, one word a line, to look words up in.
if [ -f "$work/vantrel-batch.txt" ]; then
    tr -s ' ,.;:()[]|' '\n' <"$work/vantrel-batch.txt" | sort -u >"$work/words"
    for word in $("$work/root/usr/bin/vantrel-batch" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u) \
        list restore; do
        grep -qxF -- "$word" "$work/words" || fail "vantrel-batch.1 does not describe $word"
    done
fi

finish
