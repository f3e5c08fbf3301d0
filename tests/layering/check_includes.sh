#!/usr/bin/env bash
# Holds the layering of the source tree: every #include "..." of a subsystem folder must
# name a header of a folder that this folder may use. Lower layers never reach up, and the
# updater stays clear of the tools and the engine, so that it links without them.
#
# Usage: check_includes.sh [source-root]   (default: the tree this script lives in)
# Prints one line per include that crosses the layers and exits 1 when there is any.
set -u
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)

# What each folder may include: a folder ("screen/") or one header ("db/db.h"). A folder
# may always include itself.
declare -A allowed=(
    [platform]=""
    [screen]="platform/"
    [config]="platform/"
    [db]="platform/"
    [practice]="platform/ screen/ config/"
    [tool]="platform/ screen/ config/ db/db.h db/db_status.h maint/ practice/"
    [maint]="platform/ screen/ config/ db/db.h db/db_status.h"
    [updater]="platform/ screen/ config/ practice/"
)
# Folders with no rule: the tests, fuzz targets, benchmarks and the demo set-up may use
# any layer.
free_folders=" tests fuzz bench demo "

status=0
report() {
    echo "$1"
    status=1
}

# Every top-level folder with C++ sources needs a rule or must be free, so that a new
# subsystem cannot slip past the check.
for dir in "$root"/*/; do
    folder=$(basename "$dir")
    case $folder in build | build-* | build_*) continue ;; esac
    [[ -n ${allowed[$folder]+set} || $free_folders == *" $folder "* ]] && continue
    if [[ -n $(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print -quit) ]]; then
        report "$folder/: a folder of sources with no layering rule in $0"
    fi
done

for folder in "${!allowed[@]}"; do
    [[ -d $root/$folder ]] || continue
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        while IFS=: read -r line text; do
            [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
            name=${BASH_REMATCH[1]}
            # A quoted include is looked up beside the including file first, then from the
            # root of the tree (the one include directory), as the compiler does.
            if [[ -e ${file%/*}/$name ]]; then
                target=${rel%/*}/$name
            elif [[ -e $root/$name ]]; then
                target=$name
            else
                report "$rel:$line: #include \"$name\" names no file of the tree"
                continue
            fi
            # "../" and "./" are resolved, so that a relative path cannot leave its folder
            # unseen.
            [[ $target == *./* ]] && target=$(realpath -m --relative-to="$root" "$root/$target")
            top=${target%%/*}
            [[ $target == */* && $top == "$folder" ]] && continue
            ok=0
            for entry in ${allowed[$folder]}; do
                if [[ $entry == */ && $target == "$entry"* ]] || [[ $target == "$entry" ]]; then
                    ok=1
                    break
                fi
            done
            ((ok)) || report "$rel:$line: $folder/ may not include \"$target\""
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done < <(find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done
exit $status
