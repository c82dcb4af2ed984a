#!/usr/bin/env bash
# A past run's 1 GB log shown at start, with LF and with CR LF line ends:
# process start to the last screen painted, and peak resident memory, in a
# real X window (Xvfb, the xcb platform), watched from outside (bench/xwatch);
# and, as the breakdown, the pane alone on the same logs (logbench burst-file,
# offscreen). Each figure min / median / max of RUNS runs (3 unless set).
#
#   bash bench/crlfbench.sh [manager [logbench]]    the programs to start (build's
#                                                   unless given: another build's, to compare)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [ "${1:-}" != --inside ]; then
    cmake --build "$build" -j4 --target cfd-script-manager logbench xwatch pastruns avantix-standin >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside "${1:-$build/cfd-script-manager}" \
        "${2:-$build/bench/logbench}"
fi
manager=$2
logbench=$3

export QT_QPA_PLATFORM=xcb
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }

# The path field's cursor blinks while it has the keyboard, so a window never
# stays still: once it shows, Tab hands the keyboard to Browse.
calm() { (w=$(timeout 20 xdotool search --sync --onlyvisible --name '^CFD Script Manager$' | head -1) && xdotool key --window "$w" Tab) >/dev/null 2>&1 & }

home() {
    rm -rf "$work/home" "$work/xdg"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/xdg/winreg" "$work/solver"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
    export HOME=$work/home XDG_CONFIG_DIRS=$work/xdg
}

line="Time = 1  smoothSolver:  Solving for Ux, Initial residual = 0.001, Final residual = 1e-06, No Iterations 3"
mkdir -p "$work/lf" "$work/crlf"
yes "$line" | head -c 1G >"$work/lf/big.script.log" || true
yes "$line"$'\r' | head -c 1G >"$work/crlf/big.script.log" || true

echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); Xvfb, xcb; $manager"
echo
echo "| A past run's 1 GB log shown at start | Process start to last screen (ms) | Peak resident (MB) | Goal |"
echo "|---|---|---|---|"
for ends in lf crlf; do
    : >"$work/$ends/big.script"
    shown=() rss=()
    for _ in $(seq "$runs"); do
        home
        "$build/bench/pastruns" 1 "$work/$ends/big.script"
        calm
        out=$("$build/bench/xwatch" --quiet 1500 -- "$manager" "$work/$ends/big.script" 2>/dev/null || true)
        shown+=("$(field last_change_ms "$out")")
        rss+=("$(field peak_rss_mb "$out")")
    done
    name=$([ "$ends" = lf ] && echo "LF" || echo "CR LF")
    echo "| $name line ends | $(printf '%s\n' "${shown[@]}" | spread) | $(printf '%s\n' "${rss[@]}" | spread) | ≤ 1000 ms |"
done
for ends in lf crlf; do
    shown=() rss=()
    for _ in $(seq "$runs"); do
        out=$(QT_QPA_PLATFORM=offscreen "$logbench" burst-file "$work/$ends/big.script.log" view 2>/dev/null | tail -1)
        shown+=("$(awk -v s="$(field seconds "$out")" 'BEGIN { print 1000 * s }')")
        rss+=("$(field rss_mb "$out")")
    done
    name=$([ "$ends" = lf ] && echo "LF" || echo "CR LF")
    echo "| The pane alone (logbench burst-file), $name | $(printf '%s\n' "${shown[@]}" | spread) | +$(printf '%s\n' "${rss[@]}" | spread) resident after | (breakdown) |"
done
