#!/usr/bin/env bash
# The Debian package that cpack makes from this build: lintian has nothing to say about it; it
# depends on the package of every shared library its programs link; its changelog is of its
# version; and installed by dpkg into a scratch root, its batch tool runs from there, and the
# root holds exactly the files dpkg says the package installed.
. "$(dirname "$0")/common.sh"
need cpack dpkg dpkg-deb dpkg-parsechangelog lintian objdump ldd

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack did not make the package"
    finish
fi
deb=$(echo "$work"/cpack/vantrel_*.deb)
[ -f "$deb" ] || { fail "cpack made no vantrel_*.deb"; finish; }

# Lintian as Debian runs it, from its own defaults; its one remark about being run as root is
# about the test, not the package.
lintian_options=(--no-cfg)
[ "$(id -u)" -eq 0 ] && lintian_options+=(--allow-root)
if ! output=$(lintian "${lintian_options[@]}" "$deb" 2>&1) || [ -n "$output" ]; then
    fail "lintian:"$'\n'"$output"
fi

# A scratch root with an empty package database, installed into as dpkg installs; the
# dependencies are the real system's, so they are not looked for in the scratch root.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_options=(--root="$root" --log=/dev/null --force-depends)
[ "$(id -u)" -eq 0 ] || dpkg_options+=(--force-not-root)
if ! PATH=$PATH:/usr/sbin:/sbin dpkg "${dpkg_options[@]}" -i "$deb" >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log" >&2
    fail "dpkg could not install the package into a scratch root"
    finish
fi

version=$(dpkg-deb -f "$deb" Version)
short_version=$(echo "$version" | cut -d. -f1-2)
tool=$root/usr/bin/vantrel-batch
if ! printed=$("$tool" --version 2>&1) || [ "$printed" != "vantrel-batch $short_version" ]; then
    fail "vantrel-batch --version from the package printed '$printed', not 'vantrel-batch $short_version'"
fi
if ! printed=$("$tool" --help 2>&1) || [[ $printed != "Использование: vantrel-batch "* ]]; then
    fail "vantrel-batch --help from the package printed: $printed"
fi

# Every path in the root is one the package lists, and the other way round; only the package
# database and the folders that hold it are the root's own.
dpkg --root="$root" -L vantrel | grep -vx '/\.' | sort >"$work/listed"
(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print) | sed 's|^\.||' |
    grep -vx -e '' -e /var -e /var/lib | sort >"$work/present"
unlisted=$(comm -13 "$work/listed" "$work/present")
missing=$(comm -23 "$work/listed" "$work/present")
[ -z "$unlisted" ] || fail "installed but not listed by the package: $unlisted"
[ -z "$missing" ] || fail "listed by the package but not installed: $missing"

# What the package must carry beyond what lintian asks for.
for file in /usr/share/applications/vantrel.desktop \
    /usr/share/metainfo/example.vantrel.vantrel.metainfo.xml \
    /usr/share/bash-completion/completions/vantrel-batch \
    /usr/share/icons/hicolor/16x16/apps/vantrel.png /usr/share/icons/hicolor/32x32/apps/vantrel.png; do
    grep -qx "$file" "$work/listed" || fail "the package does not carry $file"
done

# The package that owns a library, tried under the names a merged /usr gives it.
owner() {
    local path=$1 candidate found
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        if found=$(dpkg-query -S "$candidate" 2>/dev/null); then
            found=${found%%$'\n'*}
            echo "${found%%:*}"
            return
        fi
    done
}
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g')
for program in "$root"/usr/bin/*; do
    for library in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(ldd "$program" | awk -v name="$library" '$1 == name { print $3 }')
        package=
        [ -z "$path" ] || package=$(owner "$path")
        if [ -z "$package" ]; then
            fail "${program##*/} links $library, which no installed package provides"
        elif ! grep -qx "$package" <<<"$depends"; then
            fail "${program##*/} links $library from $package, which the package does not depend on"
        fi
    done
done

# The changelog's latest entry is of the package's version.
gzip -dc "$root/usr/share/doc/vantrel/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, the package is $version"

finish
