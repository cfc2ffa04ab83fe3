#!/usr/bin/env bash
# Completion of vantrel-batch in an interactive bash that loads Debian's bash-completion as a
# user's ~/.bashrc does, and finds the completion where the install put it, the first time the
# command is completed. Each case is a command line typed up to the cursor and the words a Tab
# there offers.
. "$(dirname "$0")/common.sh"
need bash iconv
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
    echo "FAIL: bash-completion is not installed (scripts/setup.sh --with-test-tools installs it)" >&2
    exit 1
fi

export LC_ALL=C.UTF-8
install_tree
site=$work/site
mkdir -p "$site/news" "$site/undo" "$site/-old"
touch "$site/find.txt" "$site/index.html"
folders='-old news undo'
files="-old find.txt index.html news undo"

# line typed | the words offered, in any order ("..." after them: among others)
cases=(
    "vantrel-batch |list restore"
    "vantrel-batch r|restore"
    "vantrel-batch --|--all --backup --diff --dry-run --edits --encoding --expect --expect-at-least --files0-from --find --find-file --help --ignore-case --json --line-breaks --list --regex --replace --replace-file --version --word"
    "vantrel-batch --line-breaks |any exact"
    "vantrel-batch --regex --line-breaks=a|any"
    "vantrel-batch --all --d|--diff --dry-run"
    "vantrel-batch --find |"
    "vantrel-batch --find a --replace |"
    "vantrel-batch --expect |"
    "vantrel-batch --find-file |$files"
    "vantrel-batch --files0-from |$files"
    "vantrel-batch --find a --replace-file i|index.html"
    "vantrel-batch --replace-file=f|find.txt"
    "vantrel-batch --backup |$folders"
    "vantrel-batch --backup=u|undo"
    "vantrel-batch --encoding koi8-|koi8-r koi8-u ..."
    "vantrel-batch --encoding KOI8-|KOI8-R KOI8-U ..."
    "vantrel-batch --find a list|"
    "vantrel-batch list |$folders"
    "vantrel-batch list -|--binary --exclude --help --hidden --include --no-ignore --output --verbose"
    "vantrel-batch list --output |$files"
    "vantrel-batch list --include |"
    "vantrel-batch list --binary n|news"
    "vantrel-batch list -- -|-old"
    "vantrel-batch restore |$folders"
    "vantrel-batch restore --|--help"
)

cat >"$work/bashrc" <<EOF
. $bash_completion
cd "$site"
EOF

# The checks run inside the interactive shell: for each case it splits the line as bash does
# before completing, has bash-completion load the completion for the command, runs it, and
# prints the case and what it offered.
{
    cat <<'EOF'
offered() {
    local line=$1
    local -a COMP_WORDS
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    local COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local COMPREPLY=()
    complete -p vantrel-batch >/dev/null 2>&1 || _completion_loader vantrel-batch
    local registered function
    registered=$(complete -p vantrel-batch 2>/dev/null) || { echo "no completion loaded"; return; }
    function=${registered#*-F }
    function=${function%% *}
    "$function" vantrel-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    echo
}
EOF
    for case in "${cases[@]}"; do
        printf 'printf "%%s|" %q; offered %q\n' "${case%%|*}" "${case%%|*}"
    done
    # Where the completion function came from.
    echo 'shopt -s extdebug; declare -F _vantrel_batch'
    echo exit
} >"$work/session"

# HOME and the user's data folder point where nothing is, so that only the installed tree and
# the system's own completions are seen.
HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_DATA_DIRS=$work/root/usr/share \
    PATH=$work/root/usr/bin:$PATH bash --rcfile "$work/bashrc" -i <"$work/session" \
    >"$work/offered" 2>"$work/bash.log" || true

for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    got=$(awk -v start="$line|" 'index($0, start) == 1 { print substr($0, length(start) + 1); exit }' \
        "$work/offered" | sed 's/ *$//')
    # shellcheck disable=SC2086
    wanted=$(printf '%s\n' ${expected% ...} | sort | tr '\n' ' ' | sed 's/ *$//')
    if [[ $expected == *' ...' ]]; then
        for word in $wanted; do
            [[ " $got " == *" $word "* ]] || fail "'$line<Tab>' offers '$got', without '$word'"
        done
    elif [ "$got" != "$wanted" ]; then
        fail "'$line<Tab>' offers '$got', not '$wanted'"
    fi
done
installed=$work/root/usr/share/bash-completion/completions/vantrel-batch
grep -qx "_vantrel_batch [0-9]* $installed" "$work/offered" ||
    fail "the completion was not loaded from $installed; bash said: $(cat "$work/bash.log")"

finish
