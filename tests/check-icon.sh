#!/usr/bin/env bash
# The Windows icon group: seven sizes, each at 4-bit, 8-bit and 32-bit colour.
#   check-icon.sh <file.ico>
set -euo pipefail
expected=$(
    index=0
    for size in 16 32 48 64 96 128 256; do
        for depth in "4 16" "8 256" "32 0"; do
            set -- $depth
            index=$((index + 1))
            echo "--icon --index=$index --width=$size --height=$size --bit-depth=$1 --palette-size=$2"
        done
    done
)
diff <(icotool -l "$1") <(echo "$expected")
