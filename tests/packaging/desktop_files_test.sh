#!/usr/bin/env bash
# The installed desktop entry and software-centre entry pass their validators without a hint,
# the software-centre entry launches an entry that is installed beside it, and it tells the
# version the programs are and shows the README's screenshot at that picture's size. The icon is
# in the hicolor theme at every size it is drawn at, each picture of the size its folder says,
# and the catalogue composer takes the entry with its icon.
. "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli

# A PNG's width and height, from its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

install_tree
share=$work/root/usr/share
desktop=$share/applications/vantrel.desktop
metainfo=$share/metainfo/example.vantrel.vantrel.metainfo.xml

if [ ! -f "$desktop" ]; then
    fail "the desktop entry is not installed in share/applications"
elif ! output=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$output" ]; then
    fail "desktop-file-validate: $output"
fi

if [ ! -f "$metainfo" ]; then
    fail "the software-centre entry is not installed in share/metainfo"
    finish
fi
if ! output=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    fail "appstreamcli validate: $output"
fi
# The whole tree, strictly: every hint fails, and the entry it launches must be there. The one
# hint let through is that "example" is not a top-level domain the validator knows; it is the
# maker's, and the id is built from it as the id's rules ask.
if ! output=$(appstreamcli validate-tree --no-net --strict --override=cid-maybe-not-rdns=pedantic \
    "$work/root" 2>&1); then
    fail "appstreamcli validate-tree --strict: $output"
fi

# The latest release is the version the programs print.
version=$("$work/root/usr/bin/vantrel-batch" --version)
release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "vantrel-batch $release" = "$version" ] ||
    fail "the latest release in the metainfo is $release, the programs say: $version"

# The screenshot is the README's, with the size it has.
picture=$source_dir/docs/main-window.png
image=$(grep -o '<image [^>]*>[^<]*' "$metainfo")
[[ $image == *"/${picture##*/}" ]] || fail "the screenshot is not ${picture##*/}: $image"
size=$(png_size "$picture")
[[ $image == *"width=\"${size% *}\" height=\"${size#* }\""* ]] ||
    fail "the screenshot's size in the metainfo is not the picture's ($size): $image"

# The icon the entries name, at each size a desktop or a software centre asks for, and scalable.
icons=$share/icons/hicolor
grep -qx 'Icon=vantrel' "$desktop" || fail "the desktop entry does not name the icon vantrel"
grep -q '<icon type="stock">vantrel</icon>' "$metainfo" ||
    fail "the metainfo does not name the icon vantrel"
for size in 16 32 48 64 128 256; do
    icon=$icons/${size}x$size/apps/vantrel.png
    if [ ! -f "$icon" ]; then
        fail "no icon at $size pixels"
    elif [ "$(png_size "$icon")" != "$size $size" ]; then
        fail "the icon in ${size}x$size is $(png_size "$icon") pixels"
    fi
done
scalable=$icons/scalable/apps/vantrel.svg
if [ ! -f "$scalable" ]; then
    fail "no scalable icon"
elif ! grep -q '<svg .*viewBox=' "$scalable"; then
    fail "the scalable icon is not an SVG with a view box"
fi

# What a distribution's catalogue makes of the tree: the entry taken whole, with no error or
# warning, and with an icon of 64 pixels cached for the software centres. Composing is an add-on
# of appstreamcli (Debian's appstream-compose).
if appstreamcli compose --help >/dev/null 2>&1; then
    if ! output=$(appstreamcli compose --no-net --no-color --origin=vantrel \
        --result-root="$work/catalogue" "$work/root" 2>&1) ||
        grep -q '^ *[EW]: ' <<<"$output"; then
        fail "appstreamcli compose: $output"
    fi
    cached=$work/catalogue/usr/share/swcatalog/icons/vantrel/64x64/example.vantrel.vantrel.png
    [ -f "$cached" ] || fail "the composer cached no icon of 64 pixels: $output"
else
    fail "appstreamcli compose is missing (scripts/setup.sh --with-test-tools installs it)"
fi

finish
