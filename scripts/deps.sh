#!/usr/bin/env bash
# Checks for the Debian packages one purpose needs (run, test, fuzz, bench, package; the
# lists are in scripts/packages.list). As root it installs what is missing; otherwise it
# prints the apt-get line and fails.
#   scripts/deps.sh PURPOSE          check, and install as root
#   scripts/deps.sh --list PURPOSE   print the packages of PURPOSE, one a line
#   scripts/deps.sh --list           print every purpose with its own packages
set -eu
lists="$(dirname "$0")/packages.list"

usage() {
    echo "usage: $0 [--list] {$(purposes | paste -sd '|')}" >&2
    exit 2
}

purposes() { grep -v '^#' "$lists" | awk 'NF { print $1 }'; }

own() { grep -v '^#' "$lists" | awk -v p="$1" '$1 == p { for (i = 2; i <= NF; i++) print $i }'; }

# The libFuzzer and sanitizer runtime of clang comes in a package named after clang's major
# version. With no clang yet, the default one that comes with the default clang.
clang_runtime() {
    local version
    if version=$(clang++ -dumpversion 2>/dev/null) && [ -n "$version" ]; then
        echo "libclang-rt-${version%%.*}-dev"
    else
        echo libclang-rt-dev
    fi
}

# The packages of a purpose, those of run first, each once.
packages() {
    { own run; [ "$1" = run ] || own "$1"; } | while read -r p; do
        if [ "$p" = clang-runtime ]; then clang_runtime; else echo "$p"; fi
    done | awk '!seen[$0]++'
}

known() { purposes | grep -qx -- "$1"; }

if [ "${1:-}" = --list ]; then
    if [ $# -eq 1 ]; then
        for p in $(purposes); do echo "$p: $(own "$p" | paste -sd ' ')"; done
        exit 0
    fi
    [ $# -eq 2 ] && known "$2" || usage
    packages "$2"
    exit 0
fi
[ $# -eq 1 ] && known "$1" || usage

missing=()
while read -r p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done < <(packages "$1")
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
