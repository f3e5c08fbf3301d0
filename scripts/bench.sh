#!/usr/bin/env bash
# Runs every benchmark of the bench build and prints their figures, then the goals of the
# comparing benchmarks (engine_bench, rebuild_bench) in one table.
#   scripts/bench.sh BUILD [--keys N[,N...]] [--rounds R]
# --keys goes to engine_bench (default: the cases of the goals), --rounds to both
# comparing benchmarks (default 7).
set -eu
build=$1
shift
engine_args=() rebuild_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --keys) engine_args+=(--keys "$2") ;;
    --rounds) engine_args+=(--rounds "$2") rebuild_args+=(--rounds "$2") ;;
    *)
        echo "usage: $0 BUILD [--keys N[,N...]] [--rounds R]" >&2
        exit 2
        ;;
    esac
    shift 2
done
goals=$(mktemp)
trap 'rm -f "$goals"' EXIT
echo "== startup_bench"
"$build/bench/startup_bench" "$build/tool/koratool" 50
for b in "$build"/bench/*_bench; do
    name=$(basename "$b")
    [ "$name" = startup_bench ] && continue
    echo "== $name"
    case "$name" in
    engine_bench) "$b" "${engine_args[@]}" --goals "$goals" ;;
    rebuild_bench) "$b" "${rebuild_args[@]}" --goals "$goals" ;;
    *) "$b" ;;
    esac
done
echo "== goals"
cat "$goals"
