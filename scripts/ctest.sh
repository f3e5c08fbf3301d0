#!/usr/bin/env bash
# Runs the tests of a build tree through CTest (the arguments after the tree go to ctest)
# with short progress: on a terminal one line that each passing test overwrites and the
# next other line wipes, in a log one short line a test. A failing test is shown with its output; a skipped one by a line
# with the reason it gave. CTest's own summary ("100% tests passed, ...") is kept as it is.
set -eu -o pipefail
build=$1
shift
tty=0
[ -t 1 ] && tty=1
status=0
(cd "$build" && ctest --output-on-failure --progress "$@") | awk -v tty="$tty" -v width=72 '
    # A passing line on a terminal is only there until the next line: it is wiped, so that
    # none stays above a skipped test or the summary.
    function endline() { if (open) { printf "\r\033[K"; open = 0 } }
    /^The following tests did not run:/ { notrun = 1; next }
    notrun && /^\t/ {
        if ($0 ~ /\(Skipped\)$/) { sub(/^\t *[0-9]+ - /, ""); sub(/ \(Skipped\)$/, ""); print > skipped }
        else { endline(); print }
        fflush(); next
    }
    { notrun = 0 }
    /^ +Start +[0-9]+: / { next }
    # A result line, its name cut to a width that leaves the status on the line.
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && match($0, / \.+/) {
        head = substr($0, 1, RSTART - 1); rest = substr($0, RSTART + RLENGTH)
        if (length(head) > width) head = substr(head, 1, width - 3) "..."
        dots = ""; for (i = length(head); i < width + 2; i++) dots = dots "."
        line = head " " dots rest
        if (tty && rest ~ /^ +Passed /) { printf "\r\033[K%s", line; open = 1; fflush(); next }
        endline(); print line; fflush(); next
    }
    { endline(); print; fflush() }
    END { endline() }
' skipped="$build/Testing/Temporary/skipped" || status=$?

# The reason of each skipped test is the message that follows "Skipped" in its output.
list="$build/Testing/Temporary/skipped"
if [ -s "$list" ]; then
    awk '
        FNR == NR { want[$0] = 1; next }
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
        /: Skipped$/ { reason = 1; next }
        reason { reason = 0; if ((name in want) && !(name in why) && $0 !~ /^\[/) why[name] = $0 }
        END { for (n in want) print n " skipped: " ((n in why) ? why[n] : "no reason given") }
    ' "$list" "$build/Testing/Temporary/LastTest.log" | sort
fi
rm -f "$list"
exit "$status"
