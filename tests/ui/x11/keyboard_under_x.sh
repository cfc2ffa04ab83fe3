#!/usr/bin/env bash
# The window on a real X server with no window manager, driven with the keyboard as a user
# would: it stands centred, a closing box or help window hands the keyboard back to it, the
# menu opens About from the keyboard, and Escape ends the program.
# Usage: keyboard_under_x.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The server picks a free display and tells its number once it is ready, so that tests and other
# servers running beside this one never meet.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
unset QT_QPA_PLATFORM

cd "$work"
"$program" >"$work/program.log" 2>&1 &
app=$!

# Waits until a window of this exact name is shown; prints its id.
window_named() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window named $1"
}
# Where a window stands: x y width height.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}
centred_over() {  # window: x y w h; over: x y w h
    local x=$1 y=$2 w=$3 h=$4 ox=$5 oy=$6 ow=$7 oh=$8
    local dx=$(((2 * x + w) - (2 * ox + ow))) dy=$(((2 * y + h) - (2 * oy + oh)))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
expect_focus_on() {
    for _ in $(seq 30); do
        [ "$(xdotool getwindowfocus)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the keyboard is not back in the main window after $2 (focus: $(xdotool getwindowfocus))"
}

main=$(window_named 'Vantrel v1.0')
read -r mx my mw mh <<<"$(geometry "$main")"
centred_over "$mx" "$my" "$mw" "$mh" 0 0 1280 1024 ||
    fail "main window at $mx,$my ${mw}x$mh is not centred on the 1280x1024 screen"
expect_focus_on "$main" "start-up"

# The start button with both texts empty: the box, closed with Return.
xdotool key Tab Tab Return
window_named 'Vantrel' >/dev/null
xdotool key Return
expect_focus_on "$main" "the empty-text box closed with Return"

# F1 with no help file: the box, closed with Escape.
xdotool key F1
window_named 'Vantrel' >/dev/null
xdotool key Escape
expect_focus_on "$main" "the help box closed with Escape"

# F10, Down, Down, Return: About, centred over the main window, closed with Escape.
xdotool key F10 Down Down Return
about=$(window_named 'О программе\.\.\.')
read -r ax ay aw ah <<<"$(geometry "$about")"
centred_over "$ax" "$ay" "$aw" "$ah" "$mx" "$my" "$mw" "$mh" ||
    fail "About at $ax,$ay ${aw}x$ah is not centred over the main window"
xdotool key Escape
expect_focus_on "$main" "About closed with Escape"

kill -0 "$app" 2>/dev/null || fail "the program ended on the way"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Escape did not end the program"
wait "$app" || fail "the program ended with status $?"
app=""
echo "passed"
