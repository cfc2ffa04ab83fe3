#!/usr/bin/env bash
# The installed desktop entry and software-centre entry pass their validators without a hint,
# the software-centre entry launches an entry that is installed beside it, and it tells the
# version the programs are and shows the README's screenshot at that picture's size.
. "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli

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
size=$(od -An -tu1 -j16 -N8 "$picture" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
[[ $image == *"width=\"${size% *}\" height=\"${size#* }\""* ]] ||
    fail "the screenshot's size in the metainfo is not the picture's ($size): $image"

finish
