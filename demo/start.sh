#!/usr/bin/env bash
# Starts KORATOOL in the demo practice: C: and A: are folders under the demo directory.
set -eu
demo=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cd "$demo/c/KORA"
export KORA_DRIVE_C="$demo/c" KORA_DRIVE_A="$demo/a"
exec "$build/tool/koratool"
