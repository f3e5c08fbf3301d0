#!/usr/bin/env bash
# The layering check itself: on small trees of our folder names it must report each kind
# of crossing include (and name the file and line), and pass the includes that the layers
# allow. A check that passes everything would hold nothing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/check_includes.sh
table=$here/../../cmake/layers.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with one header in each folder, the engine's public and internal headers, an
# internal header of the platform, and the table of the layers of the real tree.
make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/cmake"
    cp "$table" "$work/tree/cmake/layers.txt"
    local folder
    for folder in platform screen config db practice tool maint updater tests fuzz bench demo; do
        mkdir -p "$work/tree/$folder"
        echo '#pragma once' >"$work/tree/$folder/$folder.h"
    done
    echo '#pragma once' >"$work/tree/db/db.h"
    echo '#pragma once' >"$work/tree/db/page_cache.h"
    echo '#pragma once' >"$work/tree/platform/file_map.h"
}

# expect pass|fail <what> <file> <include line> [<text the report must hold>]: one include
# planted in a fresh tree; a report must name the file and line unless told otherwise.
expect() {
    local want=$1 what=$2 file=$3 text=$4 needle=${5:-$3:2:}
    make_tree
    mkdir -p "$(dirname "$work/tree/$file")"
    printf '%s\n' "// first line" "$text" >>"$work/tree/$file"
    local out
    out=$("$check" "$work/tree" 2>&1)
    local rc=$?
    if [[ $want == pass && $rc -ne 0 ]]; then
        echo "FAIL (refused): $what"
        echo "$out"
        failures=$((failures + 1))
    elif [[ $want == fail && ($rc -eq 0 || $out != *"$needle"*) ]]; then
        echo "FAIL (let through): $what"
        echo "$out"
        failures=$((failures + 1))
    fi
}

expect pass "an untouched tree" platform/platform.h ''
expect fail "the updater includes the tools" updater/u.cpp '#include "tool/tool.h"'
expect fail "the updater includes the engine" updater/u.cpp '#include "db/db.h"'
expect fail "the updater includes the maintenance tools" updater/u.cpp '#include "maint/maint.h"'
expect fail "a relative path out of the updater" updater/main/u.cpp '#include "../../db/db.h"'
expect fail "a path out of the tree" updater/u.cpp '#include "../outside.h"'
expect fail "the platform includes the screen" platform/p.cpp '#include "screen/screen.h"'
expect fail "the screen includes the configuration" screen/s.cpp '#include "config/config.h"'
expect fail "the configuration includes the engine" config/c.h '#  include "db/db.h"'
expect fail "the engine includes the screen" db/d.cpp '#include "screen/screen.h"'
expect fail "the practice forms include the tools" practice/p.cpp '#include "tool/tool.h"'
expect fail "the maintenance tools include the tools" maint/m.cpp '#include "tool/tool.h"'
expect fail "an engine header not listed for maint" maint/m.cpp '#include "db/page_cache.h"'
expect fail "the tools include the updater" tool/t.cpp '#include "updater/updater.h"'
expect fail "a subsystem includes test support" screen/s.cpp '#include "tests/tests.h"'
expect fail "an include that names no file" tool/t.cpp '#include "tool/missing.h"'
expect fail "a new folder of sources without a rule" report/r.cpp '#include "platform/platform.h"' \
    "report/: a folder of sources with no line in cmake/layers.txt"
expect fail "the screen includes an internal header of the platform" screen/s.cpp \
    '#include "platform/file_map.h"'
expect pass "the platform includes its own internal header" platform/p.cpp \
    '#include "platform/file_map.h"'
expect pass "the updater includes the practice forms" updater/u.cpp '#include "practice/practice.h"'
expect pass "an include beside the file" updater/main/u.cpp '#include "../updater.h"'
expect pass "maint includes the engine's interface" maint/m.cpp '#include "db/db.h"'
expect pass "the tools include the engine's interface" tool/t.cpp '#include "db/db.h"'
expect fail "the tools include an engine internal" tool/t.cpp '#include "db/page_cache.h"'
expect pass "a test includes anything" tests/x/t.cpp '#include "updater/updater.h"'
expect pass "a fuzz target includes anything" fuzz/f.cpp '#include "maint/maint.h"'
expect pass "a system header in angle brackets" platform/p.cpp '#include <curses.h>'
expect pass "a commented-out include" updater/u.cpp '// #include "tool/tool.h"'

((failures == 0)) && echo "ok: the layering check refuses every crossing it was shown"
exit $((failures > 0))
