#!/usr/bin/env bash
# Holds the layering of the source tree: every #include "..." of a subsystem folder must
# name a header of a folder that this folder may use. Lower layers never reach up, and the
# updater stays clear of the tools and the engine, so that it links without them.
#
# Usage: check_includes.sh [source-root]   (default: the tree this script lives in)
# Prints one line per include that crosses the layers and exits 1 when there is any.
set -u
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)

# What each folder may include, from the one table of the layers (cmake/layers.txt, which
# the build reads too): the public headers of the folders it stands on, as "folder/" for
# all of them or "folder/name.h" one by one. A folder may always include itself.
table=$root/cmake/layers.txt
if [[ ! -r $table ]]; then
    echo "$table: the table of the layers is missing"
    exit 1
fi
declare -A allowed=()
declare -A publicRule=()
while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    left=${line%%|*}
    rule=${line#*|}
    read -r -a words <<<"$left"
    folder=${words[0]}
    publicRule[$folder]=$rule
    entries=""
    for used in "${words[@]:2}"; do
        [[ $used == - ]] && continue
        read -r -a parts <<<"${publicRule[$used]}"
        if [[ ${parts[0]} == "*" && ${#parts[@]} -eq 1 ]]; then
            entries+=" $used/"
            continue
        fi
        for header in "$root/$used"/*.h; do
            [[ -e $header ]] || continue
            name=${header##*/}
            public=0
            if [[ ${parts[0]} == "*" ]]; then
                public=1
                for part in "${parts[@]:1}"; do [[ $part == "-$name" ]] && public=0; done
            else
                for part in "${parts[@]}"; do [[ $part == "$name" ]] && public=1; done
            fi
            ((public)) && entries+=" $used/$name"
        done
    done
    allowed[$folder]=$entries
done <"$table"
# Folders with no rule: the tests, fuzz targets, benchmarks and the demo set-up may use
# any layer.
free_folders=" tests fuzz bench demo "

status=0
report() {
    echo "$1"
    status=1
}

# Every top-level folder with C++ sources needs a line of the table or must be free, so
# that a new subsystem cannot slip past the check.
for dir in "$root"/*/; do
    folder=$(basename "$dir")
    case $folder in build | build-* | build_*) continue ;; esac
    [[ -n ${allowed[$folder]+set} || $free_folders == *" $folder "* ]] && continue
    if [[ -n $(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print -quit) ]]; then
        report "$folder/: a folder of sources with no line in cmake/layers.txt"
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
