#!/usr/bin/env bash
# Installs, through apt-get, whichever of the packages Vantrel needs for building, running and
# testing are missing. Packages already there are left alone; nothing is installed twice.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n fonts-dejavu-core nettle-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format
)
if [ "${1:-}" = "--with-test-tools" ]; then
    packages+=(xvfb xauth hyperfine patch clang-14 libclang-rt-14-dev time procps)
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
