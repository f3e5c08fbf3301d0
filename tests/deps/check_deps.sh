#!/usr/bin/env bash
# The package check of each make target: `make run` checks for the packages that build and
# run the programs and for no other; the fuzzing runtime follows the installed clang.
set -eu
src=$1
deps="$src/scripts/deps.sh"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

run_packages="cmake g++ make pkg-config libncurses-dev ncurses-base dpkg-dev"
sorted() { tr ' ' '\n' | awk NF | sort | paste -sd ' '; }
want=$(sorted <<<"$run_packages")

got=$("$deps" --list run | sorted)
[ "$got" = "$want" ] || fail "--list run gives '$got', not '$want'"

# Every other purpose adds to those of run.
for purpose in test fuzz bench package; do
    list=$("$deps" --list "$purpose")
    for p in $run_packages; do
        grep -qx -- "$p" <<<"$list" || fail "--list $purpose lacks $p"
    done
done
"$deps" --list test | grep -qx libgtest-dev || fail "--list test lacks libgtest-dev"
"$deps" --list test | grep -qx lintian || fail "--list test lacks lintian"
"$deps" --list bogus >/dev/null 2>&1 && fail "an unknown purpose is accepted"

# The check itself, as a user with none of the packages: it names exactly the run packages
# in the apt-get line and installs nothing.
mkdir "$fake/bin"
cat >"$fake/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$fake/bin/id" <<'SH'
#!/bin/sh
echo 1000
SH
cat >"$fake/bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get called: $*" >&2
exit 99
SH
chmod +x "$fake/bin"/*
status=0
out=$(PATH="$fake/bin:$PATH" "$deps" run 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the check of run ends with status $status: $out"
grep -q 'apt-get called' <<<"$out" && fail "the check of run installed as a user: $out"
line=$(grep 'apt-get install -y' <<<"$out") || fail "no apt-get line: $out"
got=$(sed 's/.*apt-get install -y//' <<<"$line" | sorted)
[ "$got" = "$want" ] || fail "the check of run asks for '$got', not '$want'"

# As root the install is quiet: one line naming the packages, and what apt and dpkg print
# only when they fail, then with the failure.
printf '#!/bin/sh\necho 0\n' >"$fake/bin/id"
cat >"$fake/bin/apt-get" <<'SH'
#!/bin/sh
echo "(Reading database ... 5%"
echo "debconf: delaying package configuration" >&2
exit ${APT_STATUS:-0}
SH
chmod +x "$fake/bin"/*
out=$(PATH="$fake/bin:$PATH" "$deps" run 2>&1) || fail "the install as root failed: $out"
[ "$out" = "Installing $("$deps" --list run | paste -sd ' ')" ] || fail "the install says: $out"
status=0
out=$(APT_STATUS=100 PATH="$fake/bin:$PATH" "$deps" run 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "a failed install ends with status $status"
grep -q 'Reading database' <<<"$out" && grep -q 'debconf' <<<"$out" &&
    grep -q 'Installing the packages failed.' <<<"$out" || fail "a failed install hides why: $out"

# make run checks for the run packages only (a dry run of make prints the commands).
mk=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n -C "$src" run 2>&1)
checks=$(grep -o 'scripts/deps.sh.*' <<<"$mk" | sort -u)
[ "$checks" = "scripts/deps.sh run" ] || fail "make run checks: $checks"

# The fuzzing runtime is the one of the installed clang's major version, and the default
# one while there is no clang.
cat >"$fake/bin/clang++" <<'SH'
#!/bin/sh
[ "$1" = -dumpversion ] && echo 17.0.6
SH
chmod +x "$fake/bin/clang++"
PATH="$fake/bin:$PATH" "$deps" --list fuzz | grep -qx libclang-rt-17-dev ||
    fail "no libclang-rt-17-dev for clang 17"
printf '#!/bin/sh\nexit 127\n' >"$fake/bin/clang++"
PATH="$fake/bin:$PATH" "$deps" --list fuzz | grep -qx libclang-rt-dev ||
    fail "no default runtime without clang"
echo ok
