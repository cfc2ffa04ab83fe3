#!/usr/bin/env bash
# Checks that every include points down the layers: each folder of src/ may include its own
# headers and those of the layers below it, and only the window layers may use Qt. Prints each
# include that points the wrong way and fails when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/src"

# The layers each folder may include from, besides itself.
declare -A below=(
    [platform/files]=""
    [engine]="platform/files"
    [batch]="engine platform/files"
    [platform/window]="platform/files"
    [res]="platform/window platform/files"
    [help]="res platform/window platform/files"
    [ui]="help res engine platform/window platform/files"
)
declare -A qt=([platform/window]=1 [res]=1 [help]=1 [ui]=1)

# Which folder holds each header of the project.
declare -A home=()
for layer in "${!below[@]}"; do
    for header in "$layer"/*.h "$layer"/*.h.in; do
        [ -e "$header" ] || continue
        name=$(basename "$header" .in)
        home[$name]=$layer
    done
done

wrong=0
for layer in "${!below[@]}"; do
    for file in "$layer"/*.cpp "$layer"/*.h; do
        [ -e "$file" ] || continue
        while IFS= read -r line; do
            if [[ $line =~ ^#include\ \"([^\"]+)\" ]]; then
                name=${BASH_REMATCH[1]}
                target=${home[$name]:-}
                if [ -z "$target" ]; then
                    echo "src/$file: includes \"$name\", which no layer holds"
                    wrong=1
                elif [ "$target" != "$layer" ] && [[ " ${below[$layer]} " != *" $target "* ]]; then
                    echo "src/$file: includes \"$name\" of src/$target, which is not below src/$layer"
                    wrong=1
                fi
            elif [[ $line =~ ^#include\ \<(Q[A-Za-z]*|qpa/|QtGui/)  ]] && [ -z "${qt[$layer]:-}" ]; then
                echo "src/$file: uses Qt ($line), which src/$layer must not"
                wrong=1
            fi
        done <"$file"
    done
done
if [ "$wrong" -ne 0 ]; then
    echo "Includes must point down the layers (see scripts/check_layers.sh)."
    exit 1
fi
echo "layers: every include points down"
