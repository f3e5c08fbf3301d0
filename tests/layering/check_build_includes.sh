#!/usr/bin/env bash
# The build holds the layers: a file compiled with the include directories that a
# library's own sources get (the build's, not a copy of them) may include the headers the
# table of the layers lets that library see, and fails to compile on any other.
#
# Usage: check_build_includes.sh COMPILER "DIR;DIR;..." pass:HEADER|fail:HEADER ...
set -u
compiler=$1
IFS=';' read -r -a dirs <<<"$2"
shift 2
flags=()
for dir in "${dirs[@]}"; do [[ -n $dir ]] && flags+=("-I$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for probe in "$@"; do
    want=${probe%%:*}
    header=${probe#*:}
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    if "$compiler" -std=c++20 -fsyntax-only "${flags[@]}" "$work/probe.cpp" 2>"$work/err"; then
        got=pass
    else
        got=fail
    fi
    if [[ $got != "$want" ]]; then
        echo "#include \"$header\": expected to $want, did $got"
        [[ $got == fail ]] && head -3 "$work/err"
        status=1
    fi
done
exit $status
