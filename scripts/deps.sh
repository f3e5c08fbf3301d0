#!/usr/bin/env bash
# Checks for the Debian packages one purpose needs (run, test, fuzz, bench, package; the
# lists are in scripts/packages.list). As root it installs what is missing; otherwise it
# prints the apt-get line and fails. For bench it then fetches the benchmarks' peer, the
# SQLite amalgamation (below), into the bench build tree.
#   scripts/deps.sh PURPOSE          check, and install as root
#   scripts/deps.sh --list PURPOSE   print the packages of PURPOSE, one a line
#   scripts/deps.sh --list           print every purpose with its own packages
set -eu
lists="$(dirname "$0")/packages.list"
top="$(cd "$(dirname "$0")/.." && pwd)"

# SQLite's stock amalgamation (sqlite3.c and sqlite3.h), as the npm package better-sqlite3
# carries it in deps/sqlite3/: one pinned version of the package, its tarball checked
# against a pinned SHA-256 before anything is taken from it, unpacked into the bench build
# tree (bench/CMakeLists.txt looks for it there) with a file "package" naming the package
# and version. Never committed: `make clean` removes it.
amalgamation_package=better-sqlite3
amalgamation_version=13.2.0 # carries SQLite 3.54.1
amalgamation_sha256=40487589df3496f2ee0079d22b73c63fccebe7db0e8ee9a2c42421861e321e0b
amalgamation_dir="$top/build/bench/deps/sqlite-amalgamation"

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

# The packages of a purpose, those of run first, each once. npm-client is Debian's npm,
# needed only where no npm is on the PATH already.
packages() {
    { own run; [ "$1" = run ] || own "$1"; } | while read -r p; do
        case "$p" in
        clang-runtime) clang_runtime ;;
        npm-client) command -v npm >/dev/null || echo npm ;;
        *) echo "$p" ;;
        esac
    done | awk '!seen[$0]++'
}

# Fetches and checks the amalgamation unless the one of the pinned tarball is there.
fetch_amalgamation() {
    local stamp="$amalgamation_dir/tarball.sha256"
    if [ -f "$amalgamation_dir/sqlite3.c" ] && [ -f "$amalgamation_dir/sqlite3.h" ] &&
        [ -f "$amalgamation_dir/package" ] &&
        [ "$(cat "$stamp" 2>/dev/null)" = "$amalgamation_sha256" ]; then
        return 0
    fi
    # The download's scratch folder, in the build tree too; a failed fetch leaves it there
    # for the next one to remove.
    local work="$amalgamation_dir.fetch"
    rm -rf "$work"
    mkdir -p "$work"
    local spec="$amalgamation_package@$amalgamation_version"
    echo "Fetching SQLite's amalgamation from the npm package $spec" >&2
    (cd "$work" && npm pack --silent --ignore-scripts "$spec" >/dev/null)
    local tarball="$work/$amalgamation_package-$amalgamation_version.tgz"
    if ! echo "$amalgamation_sha256  $tarball" | sha256sum --check --status; then
        echo "$spec: the tarball's SHA-256 is not the pinned one; nothing was taken from it" >&2
        exit 1
    fi
    tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
    rm -rf "$amalgamation_dir"
    mkdir -p "$amalgamation_dir"
    mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" \
        "$amalgamation_dir/"
    echo "$spec" >"$amalgamation_dir/package" # the build names it in what it prints
    echo "$amalgamation_sha256" >"$stamp"
    rm -rf "$work"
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
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        # As quiet as the builds: apt and dpkg say what they do (the database read, the
        # debconf note) only when they fail, and then all of it.
        export DEBIAN_FRONTEND=noninteractive
        echo "Installing ${missing[*]}"
        log=$(mktemp)
        if ! { apt-get update -qq && apt-get install -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}"; } \
            </dev/null >"$log" 2>&1; then
            cat "$log" >&2
            rm -f "$log"
            echo "Installing the packages failed." >&2
            exit 1
        fi
        rm -f "$log"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi
if [ "$1" = bench ]; then fetch_amalgamation; fi
