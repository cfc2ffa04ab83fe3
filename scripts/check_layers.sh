#!/usr/bin/env bash
# Checks that every include points down the layers: each folder of src/ may include its own
# headers and those of the layers below it, and only the window layers may use Qt. Prints each
# include that points the wrong way and fails when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/src"

# The rooms of the file layer, from the bottom: the calls and descriptors; the walk to a file or
# folder by one look; durable files (made, written, flushed, put at a name); rewriting and
# commits. Each room may include those before it; the layers above may include any.
calls=platform/files/calls
walk=platform/files/walk
durable=platform/files/durable
rewrite=platform/files/rewrite
files="$calls $walk $durable $rewrite"

# The layers each folder may include from, besides itself.
declare -A below=(
    [$calls]=""
    [$walk]="$calls"
    [$durable]="$walk $calls"
    [$rewrite]="$durable $walk $calls"
    [engine]="$files"
    [batch]="engine $files"
    [platform/window]="$files"
    [res]="platform/window $files"
    [help]="res platform/window $files"
    [ui]="help res engine platform/window $files"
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
# Every file of src/ lives in a layer or room the check knows.
while IFS= read -r file; do
    folder=$(dirname "$file")
    if [ -z "${below[$folder]+known}" ]; then
        echo "src/$file: lies in src/$folder, which is no layer or room of scripts/check_layers.sh"
        wrong=1
    fi
done < <(find . -name '*.cpp' -o -name '*.h' -o -name '*.h.in' | sed 's|^\./||')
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
echo "layers: every include points down, in the layers and in the rooms of the file layer ($files)"
