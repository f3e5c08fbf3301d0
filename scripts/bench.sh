#!/usr/bin/env bash
# Runs every benchmark of the release build and prints their figures.
set -eu
build=$1
"$build/bench/startup_bench" "$build/tool/koratool" 50
for b in "$build"/bench/*_bench; do
    case "$(basename "$b")" in startup_bench) continue ;; esac
    echo "== $(basename "$b")"
    "$b"
done
