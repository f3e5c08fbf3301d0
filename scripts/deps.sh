#!/usr/bin/env bash
# Checks for the Debian packages the build and the tests need. As root it installs what
# is missing; otherwise it prints the apt-get line and fails.
set -eu
need=(cmake g++ make pkg-config libncurses-dev ncurses-base libgtest-dev libgmock-dev
      libbenchmark-dev libsqlite3-dev liblmdb-dev tmux clang libclang-rt-14-dev dpkg-dev
      clang-format)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
