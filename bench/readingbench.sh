#!/usr/bin/env bash
# The whole manager reading residual logs, in a real X window (Xvfb, xcb),
# measured from outside (bench/xwatch; CPU from /proc), min / median / max of
# RUNS runs (3 unless set):
#   - following 2 MB/s of residual blocks (20 MB): a run started in the window,
#     the list and the plot present: the manager's CPU per MB;
#   - 100 MB of residual blocks written at once by the run going: from the
#     poll that finds them (the manager's first megabyte read of them, from
#     /proc) to the last change painted (pane and plot), and peak memory;
#   - a past run whose log is 1 GB of residual blocks, shown at start: process
#     start to its last screen, and peak memory.
# About three minutes; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    [ -n "${BUILD:-}" ] || cmake --build "$root/build" -j4 --target cfd-script-manager run-manager monitorbench xwatch pastruns avantix-standin >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi
export QT_QPA_PLATFORM=xcb
build=${BUILD:-$root/build}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }
# CPU of every thread of a process so far, in microseconds (the scheduler's count, not clock ticks).
cpuUs() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s / 1000 }'; }
perMb() { awk -v t="$1" -v mb="$2" 'BEGIN { printf "%.2f", t / 1000 / mb }'; }
nowMs() { date +%s%3N; }
list() { printf '%s\n' "$@"; }
rchar() { awk '/^rchar/ { print $2 }' "/proc/$1/io" 2>/dev/null || echo 0; }
# The path field's cursor blinks while it has the keyboard: once the window shows, Tab moves it on.
calm() { (w=$(timeout 20 xdotool search --sync --onlyvisible --name '^CFD Script Manager$' | head -1) && xdotool key --window "$w" Tab) >/dev/null 2>&1 & }
home() {
    rm -rf "$work/home" "$work/xdg"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/home/.config" "$work/home/.cache" \
        "$work/xdg/winreg" "$work/solver"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_DIRS=$work/xdg
}

QT_QPA_PLATFORM=offscreen "$build/bench/monitorbench" write 20 blocks "$work/blocks20.log" >/dev/null 2>&1
QT_QPA_PLATFORM=offscreen "$build/bench/monitorbench" write 100 blocks "$work/blocks100.log" >/dev/null 2>&1
QT_QPA_PLATFORM=offscreen "$build/bench/monitorbench" write 1024 blocks "$work/blocks1024.log" >/dev/null 2>&1

echo "| Measure (whole manager) | min / median / max of $runs | Goal |"
echo "|---|---|---|"

cpu=() ping=()
for _ in $(seq "$runs"); do
    home
    mkdir -p "$work/case"
    printf 'replay 4096 2 %s\n' "$work/blocks20.log" >"$work/case/run.script"
    "$build/bench/xwatch" --quiet 600000 -- "$build/run-manager" "$work/case/run.script" >"$work/watch.out" 2>/dev/null &
    watcher=$! pid=
    for _ in $(seq 100); do pid=$(pgrep -n -f "$build/run-manager" || true); [ -n "$pid" ] && break; sleep 0.05; done
    for _ in $(seq 100); do pgrep -f "$work/solver/Avantix.exe" >/dev/null && break; sleep 0.05; done
    t0=$(cpuUs "$pid")
    while pgrep -f "$work/solver/Avantix.exe" >/dev/null; do sleep 0.2; done
    sleep 2
    mb=$(awk -v b="$(stat -c %s "$work/case/run.script.log")" 'BEGIN { print b / 1048576 }')
    cpu+=("$(perMb $(($(cpuUs "$pid") - t0)) "$mb")")
    kill "$pid" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    ping+=("$(field longest_ping_ms "$(cat "$work/watch.out")")")
    rm -rf "$work/case"
done
echo "| Following 2 MB/s of residual blocks: CPU per MB (ms) | $(list "${cpu[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms | ≤ 2 ms |"

shown=() rss=()
for _ in $(seq "$runs"); do
    home
    mkdir -p "$work/case"
    printf 'write start\nwait-for go\nreplay 209715200 0 %s\n' "$work/blocks100.log" >"$work/case/run.script"
    calm
    started=$(nowMs)
    "$build/bench/xwatch" --quiet 1500 -- "$build/run-manager" "$work/case/run.script" >"$work/watch.out" 2>/dev/null &
    watcher=$!
    for _ in $(seq 100); do pgrep -f "$work/solver/Avantix.exe" >/dev/null && break; sleep 0.05; done
    sleep 3 # the window settled, the run going
    pid=$(pgrep -n -f "$build/run-manager")
    before=$(rchar "$pid")
    touch "$work/case/go"
    # The poll that finds the burst: the first moment the manager has read a megabyte of it.
    polled=
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(rchar "$pid")" -gt $((before + 1048576)) ] && { polled=$(nowMs); break; }
        sleep 0.002
    done
    wait "$watcher" 2>/dev/null || true
    out=$(cat "$work/watch.out")
    shown+=("$((started + $(field last_change_ms "$out") - polled))")
    rss+=("$(field peak_rss_mb "$out")")
    pkill -f "$work/solver/Avantix.exe" 2>/dev/null || true
    rm -rf "$work/case"
done
echo "| 100 MB of residual blocks at once: poll to pane and plot painted (ms) | $(list "${shown[@]}" | spread); peak $(list "${rss[@]}" | spread) MB | ≤ 300 ms |"

shown=() rss=()
mkdir -p "$work/cases"
mv "$work/blocks1024.log" "$work/cases/big.script.log"
: >"$work/cases/big.script"
for _ in $(seq "$runs"); do
    home
    "$build/bench/pastruns" 1 "$work/cases/big.script"
    calm
    out=$("$build/bench/xwatch" --quiet 1500 -- "$build/cfd-script-manager" "$work/cases/big.script" 2>/dev/null || true)
    shown+=("$(field last_change_ms "$out")")
    rss+=("$(field peak_rss_mb "$out")")
done
echo "| A past run with a 1 GB log of residual blocks, shown at start: process start to last screen (ms) | $(list "${shown[@]}" | spread); peak $(list "${rss[@]}" | spread) MB | ≤ 1000 ms, ≤ 100 MB |"
