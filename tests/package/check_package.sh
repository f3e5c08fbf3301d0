#!/usr/bin/env bash
# Builds the Debian package from the Release build (build/release of the source tree, the
# one `make package` uses, brought up to date first) and checks what it holds: the two
# programs, stripped, hardened as Debian builds (fortified functions, stack protector,
# relro with bindnow) and without a .comment section; their manual pages, compressed; the
# README for an installed system, the changelog and the copyright file under the package's
# own documentation directory; a dependency on the ncursesw run-time library; and lintian
# at its pedantic level (-I --pedantic) finds nothing at all.
set -eu
source=$1
build=$source/build/release
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$source" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" >/dev/null) ||
    fail "the Release build failed"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
doc=./usr/share/doc/kora-tools
for f in ./usr/bin/koratool ./usr/bin/koraupdate ./usr/share/man/man1/koratool.1.gz \
         ./usr/share/man/man1/koraupdate.1.gz $doc/README $doc/changelog.gz $doc/copyright; do
    grep -q " $f\$" <<<"$contents" || fail "missing from the package: $f"
done
grep -q ' ./usr/share/doc/kora/' <<<"$contents" && fail "documentation outside $doc"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libncursesw6' <<<"$depends" || fail "no ncursesw dependency: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = kora-tools ] || fail "wrong package name"

dpkg-deb -x "$deb" "$out/root"
for p in koratool koraupdate; do
    bin=$out/root/usr/bin/$p
    readelf -S "$bin" | grep -q '\.symtab' && fail "$p is not stripped"
    readelf -S "$bin" | grep -q '\.comment' && fail "$p has a .comment section"
    readelf -d "$bin" | grep -q 'BIND_NOW' || fail "$p is not linked with bindnow"
    readelf -lW "$bin" | grep -q 'GNU_RELRO' || fail "$p has no relro"
    nm -D "$bin" | grep -q '__[a-z_]*_chk@' || fail "$p calls no fortified function"
    nm -D "$bin" | grep -q '__stack_chk_fail@' || fail "$p has no stack protector"
done
for m in koratool koraupdate; do
    gzip -t "$out/root/usr/share/man/man1/$m.1.gz" || fail "$m.1.gz is not gzip"
done
# The installed README is for the user of the programs: nothing about building them.
if grep -nE 'make (run|test|package)|cmake|build/' "$out/root/usr/share/doc/kora-tools/README"; then
    fail "the installed README talks about the build"
fi

# The installed README and the manual page of koratool carry the whole keys reference; the
# README also the IT person's path (the nightly check and the updater from the package).
readme="$out/root/usr/share/doc/kora-tools/README"
manual=$(gzip -dc "$out/root/usr/share/man/man1/koratool.1.gz")
for key in 'Alt-U' 'Alt-F2' 'F4' 'Space' 'Ctrl-Y' 'Ctrl-C' 'OHIP #' 'by itself' 'Pick lists' \
           'Colours grid' 'Specialty' 'Diagnoses and Journal' 'Restore and Fees'; do
    grep -qF -- "$key" "$readme" || fail "the installed README does not tell: $key"
    grep -qF -- "$key" <<<"$manual" || fail "koratool(1) does not tell: $key"
done
for text in 'koratool --check --quiet' 'crontab' 'cd ~/release && koraupdate' 'What to back up'; do
    grep -qF -- "$text" "$readme" || fail "the installed README does not tell: $text"
done
for m in koratool koraupdate; do
    gzip -dc "$out/root/usr/share/man/man1/$m.1.gz" | grep -q '^\.SH KEYS' || fail "$m(1) has no KEYS"
done

# lintian at its pedantic level: any tag fails, down to the informational and pedantic ones.
status=0
report=$(lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1) || status=$?
if [ "$status" -ne 0 ] || grep -qE '^[EWIPX]: ' <<<"$report"; then
    echo "$report"
    fail "lintian reports tags"
fi
echo "ok: $deb"
