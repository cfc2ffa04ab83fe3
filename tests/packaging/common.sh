# Shared by the packaging tests: sourced, never run. Each test gets the build folder as its
# first argument and the source folder as its second, and works in a scratch folder of its own
# that goes when it ends.
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0

# Notes a failed check and goes on, so that one run names every fault.
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: failed when any check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# Stops at once when a tool the test needs is missing.
need() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is not installed (scripts/setup.sh --with-test-tools installs it)" >&2
            exit 1
        fi
    done
}

# Installs the build as `cmake --install` does, under $work/root with the prefix /usr, as the
# package lays it out; prints nothing.
install_tree() {
    cmake --install "$build" --prefix "$work/root/usr" >/dev/null
}
