#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where.
#   check-install.sh <build directory> [configuration]
set -euo pipefail
build=$1
config=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" ${config:+--config "$config"} >/dev/null

failed=0
check() { if ! "$@"; then echo "FAIL: $*"; failed=1; fi; }

check test -x "$prefix/bin/cfd-script-manager"
entry="$prefix/share/applications/cfd-script-manager.desktop"
check desktop-file-validate "$entry"
check grep -qx 'Name=CFD Script Manager' "$entry"
check grep -qx 'Exec=cfd-script-manager' "$entry" # the program takes no arguments
check grep -qx 'Icon=cfd-script-manager' "$entry"
check test -f "$prefix/share/icons/hicolor/scalable/apps/cfd-script-manager.svg"
for size in 16 32 48 64 96 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/cfd-script-manager.png"
    check test "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}"
done
exit $failed
