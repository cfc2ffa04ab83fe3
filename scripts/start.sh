#!/usr/bin/env bash
# Sets up what is missing, builds Vantrel, and starts its window in the current directory,
# where it looks for List.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build/app" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Vantrel needs a graphical display, and none is set (DISPLAY or WAYLAND_DISPLAY)." >&2
    exit 1
fi
exec "$top/build/app/src/ui/Vantrel"
