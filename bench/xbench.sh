#!/usr/bin/env bash
# The log pane measured where the user waits: in a real X window (Xvfb, the
# xcb platform), from outside the process (bench/xwatch: process start to
# first paint, the last change painted, the longest wait for an answer to
# _NET_WM_PING), with peers side by side in the same run: glogg, tail -f,
# wc -l, and xclip pasting to xclip. Each figure is min / median / max of
# RUNS runs (3 unless set). TEN_GB=1 adds a 10 GB log (once; 20 GB of disk).
# About ten minutes, twenty with TEN_GB; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    bash "$root/scripts/setup.sh" >/dev/null
    cmake --build "$root/build" --target logbench xwatch barewindow avantix-standin >/dev/null
    command -v glogg >/dev/null || bash "$root/scripts/install-packages.sh" glogg >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi

export QT_QPA_PLATFORM=xcb
bench=$root/build/bench
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
mark() { sed -n "s/^mark_ms=\\([0-9]*\\) $1.*/\\1/p" <<<"$2" | head -1; }
# "min / median / max" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else printf "?" }'; }
nowMs() { date +%s%3N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
watch() { "$bench/xwatch" "$@" 2>/dev/null || true; }

line="burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"
# The same line again and again, to a size (yes ends on a closed pipe).
logOf() { yes "$line" | head -c "$1" >"$2" || [ "$(stat -c %s "$2")" -gt 0 ]; }
logOf 100M "$work/100.log"
logOf 1G "$work/1024.log"

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
     "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6);" \
     "Xvfb, platform xcb; glogg $(dpkg-query -W -f '${Version}' glogg 2>/dev/null); $runs runs, min / median / max"
echo
echo "| Measure | Ours | Peer | Ours ÷ peer (medians) | Goal |"
echo "|---|---|---|---|---|"

# Process start to first paint.
declare -a ours=() bare=() glogg=()
for _ in $(seq "$runs"); do
    bare+=("$(field first_paint_ms "$(watch --quiet 700 -- "$bench/barewindow")")")
    ours+=("$(field first_paint_ms "$(watch --quiet 700 -- "$root/build/cfd-script-manager")")")
    glogg+=("$(field first_paint_ms "$(watch --quiet 700 -- glogg)")")
done
echo "| Process start to first paint (ms) | $(printf '%s\n' "${ours[@]}" | spread) | bare Qt window $(printf '%s\n' "${bare[@]}" | spread); glogg $(printf '%s\n' "${glogg[@]}" | spread) | $(ratio "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${bare[@]}" | median)") of the bare window | ≤ 1.15× bare |"

# A log written at once: poll to the last change painted; glogg opening the same file.
for mb in 100 1024; do
    declare -a shown=() ping=() rss=() gshown=() gping=() grss=() wc=()
    for _ in $(seq "$runs"); do
        out=$(watch --quiet 3000 -- "$bench/logbench" burst-file "$work/$mb.log" view)
        shown+=("$(( $(field last_change_ms "$out") - $(mark poll "$out") ))")
        ping+=("$(field longest_ping_ms "$out")")
        rss+=("$(field peak_rss_mb "$out")")
        out=$(watch --quiet 3000 -- glogg "$work/$mb.log")
        gshown+=("$(field last_change_ms "$out")")
        gping+=("$(field longest_ping_ms "$out")")
        grss+=("$(field peak_rss_mb "$out")")
        start=$(nowMs); wc -l "$work/$mb.log" >/dev/null; wc+=("$(( $(nowMs) - start ))")
    done
    goal=$([ "$mb" = 100 ] && echo "≤ 400 ms" || echo "≤ 2000 ms")
    echo "| $mb MB at once: poll to last line painted (ms) | $(printf '%s\n' "${shown[@]}" | spread) | glogg, start to last change: $(printf '%s\n' "${gshown[@]}" | spread); \`wc -l\` $(printf '%s\n' "${wc[@]}" | spread) | $(ratio "$(printf '%s\n' "${shown[@]}" | median)" "$(printf '%s\n' "${gshown[@]}" | median)") of glogg | $goal |"
    echo "| $mb MB at once: longest wait for a ping (ms) | $(printf '%s\n' "${ping[@]}" | spread) | glogg $(printf '%s\n' "${gping[@]}" | spread) | | < 100 ms |"
    echo "| $mb MB at once: peak resident memory (MB) | $(printf '%s\n' "${rss[@]}" | spread) | glogg $(printf '%s\n' "${grss[@]}" | spread) | $(ratio "$(printf '%s\n' "${rss[@]}" | median)" "$(printf '%s\n' "${grss[@]}" | median)") | 1 GB: ≤ 100 MB |"
done

# Following a log that grows 2 MB/s for ten seconds: CPU per MB.
directives=$work/grow.script
for _ in $(seq 100); do printf 'burst 204800\nsleep 100\n'; done >"$directives"
declare -a cpu=() tailCpu=() gloggCpu=()
for _ in $(seq "$runs"); do
    cpu+=("$(field cpu_ms_per_mb "$("$bench/logbench" follow 20 view 2>/dev/null)")")
    log=$directives.log
    : >"$log"
    tail -f "$log" >/dev/null &
    tailPid=$!
    glogg "$log" 2>/dev/null &
    gloggPid=$!
    sleep 3 # both started and idle
    t0=$(ticks $tailPid) g0=$(ticks $gloggPid)
    "$root/build/avantix-standin" -script "$directives" -nolog >/dev/null 2>&1
    sleep 2 # the last piece taken
    mb=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { print b / 1048576 }')
    tailCpu+=("$(awk -v t="$(( $(ticks $tailPid) - t0 ))" -v mb="$mb" 'BEGIN { printf "%.1f", 10 * t / mb }')")
    gloggCpu+=("$(awk -v t="$(( $(ticks $gloggPid) - g0 ))" -v mb="$mb" 'BEGIN { printf "%.1f", 10 * t / mb }')")
    kill $tailPid $gloggPid 2>/dev/null || true
    wait $tailPid $gloggPid 2>/dev/null || true
done
echo "| Following 2 MB/s, 20 MB: CPU per MB (ms) | $(printf '%s\n' "${cpu[@]}" | spread) | \`tail -f\` $(printf '%s\n' "${tailCpu[@]}" | spread); glogg $(printf '%s\n' "${gloggCpu[@]}" | spread) | $(ratio "$(printf '%s\n' "${cpu[@]}" | median)" "$(printf '%s\n' "${gloggCpu[@]}" | median)") of glogg | ≤ 3 ms |"

# Ctrl+A, Ctrl+C over 100 MB shown, and a real paste: xclip reads it all.
declare -a paste=() ping=() peak=() xpaste=()
for _ in $(seq "$runs"); do
    out=$(watch --quiet 3000 -- "$bench/logbench" select 100 view)
    paste+=("$(field paste_ms "$out")")
    ping+=("$(field longest_ping_ms "$out")")
    peak+=("$(field peak_per_log_byte "$out")")
    xclip -selection clipboard -i <"$work/100.log"
    start=$(nowMs); xclip -o -selection clipboard | wc -c >/dev/null; xpaste+=("$(( $(nowMs) - start ))")
done
echo "| Paste of 100 MB into another program (ms) | $(printf '%s\n' "${paste[@]}" | spread) | xclip to xclip $(printf '%s\n' "${xpaste[@]}" | spread) | $(ratio "$(printf '%s\n' "${paste[@]}" | median)" "$(printf '%s\n' "${xpaste[@]}" | median)") | ≤ 2000 ms |"
echo "| Paste: longest wait for a ping (ms) | $(printf '%s\n' "${ping[@]}" | spread) | | | < 100 ms |"
echo "| Paste: peak memory over the log shown, per log byte | $(printf '%s\n' "${peak[@]}" | spread) | | | ≤ 1.5× |"

if [ -n "${TEN_GB:-}" ]; then
    logOf 10G "$work/10240.log"
    swapBefore=$(awk '/SwapTotal/ { t = $2 } /SwapFree/ { f = $2 } END { print t - f }' /proc/meminfo)
    out=$(watch --quiet 5000 -- "$bench/logbench" burst-file "$work/10240.log" view)
    swapAfter=$(awk '/SwapTotal/ { t = $2 } /SwapFree/ { f = $2 } END { print t - f }' /proc/meminfo)
    echo "| 10 GB at once (one run): poll to last line painted | $(( ($(field last_change_ms "$out") - $(mark poll "$out")) / 1000 )) s, longest wait for a ping $(field longest_ping_ms "$out") ms, peak resident $(field peak_rss_mb "$out") MB, swap used $(( (swapAfter - swapBefore) / 1024 )) MB | | | ≤ 250 MB |"
fi
