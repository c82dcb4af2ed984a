#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away prefix, made on first use.
#   wine-run.sh <prefix directory> <program.exe> [arguments...]
set -euo pipefail
prefix=$1
shift

wine=/usr/lib/wine/wine64 # the /usr/bin/wine wrapper fails for 64-bit programs when wine32 is installed too
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
) 9>"$prefix.lock"
exec "$wine" "$@"
