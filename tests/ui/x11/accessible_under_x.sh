#!/usr/bin/env bash
# The window as a screen reader reads it: the program on a real X server, in a D-Bus session of
# its own with the accessibility bus, read and driven through AT-SPI by accessible_tree.py.
# Usage: accessible_under_x.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
    # The session runs in a process group of its own: the buses, the program and the script
    # end with it, however the test ends.
    [ -n "${session:-}" ] && kill -- "-$session" 2>/dev/null || true
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The server picks a free display itself and tells its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAILED: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
unset QT_QPA_PLATFORM
# Runtime files of the session's buses stay in the test's own folder.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The session bus ends with the script it runs, and the accessibility bus, which it starts on
# the first question, ends with it. Debian's own interpreter: the bindings are its packages.
setsid dbus-run-session -- /usr/bin/python3 "$here/accessible_tree.py" "$program" "$work/site" &
session=$!
status=0
wait "$session" || status=$?
session=""
exit "$status"
