#!/usr/bin/env bash
# Sets up the demo practice once: drive C: with the product directory C:\KORA (empty at
# first, so KORATOOL starts with its first-run set-up) and drive A:, the diskette drive.
# An existing demo is left as it is; `make demo-reset` removes it.
set -eu
demo=$1
mkdir -p "$demo/c/KORA" "$demo/a"
[ -e "$demo/c/KORA/KORA.DX" ] || [ -e "$demo/c/KORA/KORA.LOG" ] || "$(dirname "$0")/make_lists.sh" "$demo/c/KORA"
[ -e "$demo/a/FEES.001" ] || "$2/demo/kora_demo" fees "$demo/a" "$demo/diskettes/fees-1" "$demo/diskettes/fees-2"
[ -e "$demo/a/KORA.C!" ] || "$2/demo/kora_demo" backup "$demo/a"
[ -e "$demo/c/KORA/SERVFEE.DAT" ] || "$2/demo/kora_demo" servfee "$demo/c/KORA"
