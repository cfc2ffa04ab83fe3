#!/usr/bin/env bash
# The Debian source package in debian/, as a distribution would take it: dpkg-buildpackage builds
# source and binaries from a clean copy of the tree (running the tests dh_auto_test runs),
# lintian has nothing to say about them even among its informational notes, the package carries
# what a desktop and a software centre look for, and its autopkgtests pass on this system with
# the null runner, after which the package is purged. autopkgtest installs the package into the
# system, so that part needs root; without it the test ends as skipped after lintian.
. "$(dirname "$0")/common.sh"
need dpkg-buildpackage dpkg-deb lintian autopkgtest flock

# One run at a time on a machine: the package goes into the system itself. The folder is always
# the same, so that a compiler cache finds the objects of the last run.
lock=${TMPDIR:-/tmp}/vantrel-package-test.lock
touch "$lock" 2>/dev/null || true
exec 9<"$lock"
flock 9
packages=${TMPDIR:-/tmp}/vantrel-package-test
rm -rf "$packages"
tree=$packages/vantrel
mkdir -p "$tree"
trap 'rm -rf "$work" "$packages"' EXIT

# The files a checkout holds, without its build folders; the tree as it is when not a checkout.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        (cd "$source_dir" && while IFS= read -r -d '' file; do
            if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
        done) | (cd "$source_dir" && xargs -0 cp --parents -t "$tree")
else
    tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
        tar -C "$tree" -xf -
fi

jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
[ ! -d /usr/lib/ccache ] || export PATH=/usr/lib/ccache:$PATH
start=$SECONDS
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) \
    >"$work/build.log" 2>&1; then
    # The end of the build, and what any failing test said, which CTest printed earlier.
    grep -A 12 ': Failure$' "$work/build.log" >&2 || true
    tail -n 60 "$work/build.log" >&2
    fail "dpkg-buildpackage did not build the package"
    finish
fi
echo "dpkg-buildpackage: $((SECONDS - start)) s"
changes=$(echo "$packages"/vantrel_*.changes)
deb=$(echo "$packages"/vantrel_*_*.deb)
dsc=$(echo "$packages"/vantrel_*.dsc)
[ -f "$changes" ] && [ -f "$deb" ] && [ -f "$dsc" ] ||
    { fail "no .changes, .dsc and vantrel .deb: $(ls "$packages")"; finish; }

# Lintian as Debian runs it, from its own defaults, with its informational notes shown and
# explained; its one remark about being run as root is about the test, not the package.
lintian_options=(--no-cfg --display-info --info)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
if ! output=$(lintian "${lintian_options[@]}" "$changes" 2>&1) || [ -n "$output" ]; then
    fail "lintian:"$'\n'"$output"
fi

# What the package must carry beyond what lintian asks for.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' >"$work/listed"
for file in /usr/bin/Vantrel /usr/bin/vantrel-batch \
    /usr/share/man/man1/Vantrel.1.gz /usr/share/man/man1/vantrel-batch.1.gz \
    /usr/share/applications/vantrel.desktop \
    /usr/share/metainfo/example.vantrel.vantrel.metainfo.xml \
    /usr/share/bash-completion/completions/vantrel-batch \
    /usr/share/icons/hicolor/scalable/apps/vantrel.svg; do
    grep -qx "$file" "$work/listed" || fail "the package does not carry $file"
done
for size in 16 32 48 64 128 256; do
    file=/usr/share/icons/hicolor/${size}x$size/apps/vantrel.png
    grep -qx "$file" "$work/listed" || fail "the package does not carry $file"
done

if [ "$(id -u)" -ne 0 ]; then
    echo "autopkgtest not run: it installs the package into the system, which needs root"
    [ "$failures" -eq 0 ] && exit 77
    finish
fi
if dpkg-query -W -f='${Status}' vantrel 2>/dev/null | grep -q 'ok installed'; then
    fail "vantrel is installed on this system; the test would replace it and purge it"
    finish
fi

# The tests of the source package against the package just built, on this system; the package
# is purged afterwards whatever their outcome.
trap 'dpkg --purge vantrel >/dev/null 2>&1 || true; rm -rf "$work" "$packages"' EXIT
start=$SECONDS
if ! autopkgtest --no-built-binaries "$dsc" "$deb" -- null >"$work/autopkgtest.log" 2>&1; then
    cat "$work/autopkgtest.log" >&2
    fail "autopkgtest failed"
else
    sed -n '/@@@@ summary$/,$p' "$work/autopkgtest.log" | grep -E '^[^ ]+ +(PASS|SKIP|FLAKY)'
fi
echo "autopkgtest: $((SECONDS - start)) s"
if ! dpkg --purge vantrel >"$work/purge.log" 2>&1; then
    cat "$work/purge.log" >&2
    fail "dpkg could not purge vantrel"
fi
if status=$(dpkg-query -W -f='${Status}' vantrel 2>/dev/null) &&
    [ "$status" != "unknown ok not-installed" ]; then
    fail "vantrel is still on the system after the purge: $status"
fi

finish
