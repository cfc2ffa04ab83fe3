#!/usr/bin/env bash
# Installs, through apt-get, whichever of the packages Vantrel needs for building, running and
# testing are missing. Packages already there are left alone; nothing is installed twice.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libxcb1-dev qt6-translations-l10n fonts-dejavu-core nettle-dev libacl1-dev liburing-dev
    libpcre2-dev
    nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format
)
if [ "${1:-}" = "--with-test-tools" ]; then
    # The window's tests under a real X server, and the queued input of the keyboard tests.
    packages+=(xvfb xauth xdotool qt6-base-private-dev)
    # The window read as a screen reader reads it: a session bus, the accessibility bus and
    # Debian's Python bindings of its client library.
    packages+=(dbus-daemon at-spi2-core python3-pyatspi)
    packages+=(hyperfine patch clang-14 libclang-rt-14-dev time procps)
    # The peers the benchmarks run the batch tool against, beside sed and perl.
    packages+=(ripgrep sd)
    # The packaging tests: the tools that build a Debian source package and test it, the
    # package's checker, the validators of the desktop and software-centre entries and the
    # composer of software catalogues, man and groff, and bash-completion.
    packages+=(build-essential debhelper dpkg-dev lintian autopkgtest)
    packages+=(desktop-file-utils appstream appstream-compose man-db groff-base bash-completion)
    # The system-call fault sweep: strace's fault injection, and the ACL and extended attribute
    # of a page it checks are kept (the swap sweep sets an ACL on a file of root's with acl too).
    packages+=(strace acl attr)
    # The power-loss proof: the recording disk (FUSE, and its binding for the system's Python)
    # and the file systems it records runs on, with their checks.
    packages+=(fuse3 python3-fusepy e2fsprogs xfsprogs btrfs-progs)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
