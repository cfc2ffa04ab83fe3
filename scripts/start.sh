#!/usr/bin/env bash
# Sets up what is missing, builds Vantrel, and starts it. Until the window exists this runs the
# batch tool over a copy of the example site in a temporary folder, so the checkout stays clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build/app" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF >/dev/null

site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
cp -r "$top/examples/site/." "$site"
cd "$site"
echo "Example site copied to $site; replacing the title in every listed page:"
"$top/build/app/src/batch/vantrel-batch" --all \
    --find '<title>Наша студия</title>' --replace '<title>Студия «Вантрел»</title>'
echo
echo "index.html now begins:"
head -n 5 index.html
