#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what it holds: the two programs,
# their manual pages, the README, and a dependency on the ncursesw run-time library.
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/koratool ./usr/bin/koraupdate ./usr/share/man/man1/koratool.1 \
         ./usr/share/man/man1/koraupdate.1 ./usr/share/doc/kora/README.md; do
    grep -q " $f\$" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libncursesw6' <<<"$depends" || { echo "no ncursesw dependency: $depends"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = kora-tools ] || { echo "wrong package name"; exit 1; }
echo "ok: $deb"
