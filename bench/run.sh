#!/usr/bin/env bash
# Builds and runs the live-log and run-monitor benchmarks, and prints their figures as tables.
# Takes about fifteen minutes; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >/dev/null
bench="$root/build/bench/logbench"
export QT_QPA_PLATFORM=offscreen

run() { "$bench" "$@" 2>/dev/null || true; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
     "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)," \
     "platform offscreen"
echo
echo "| Benchmark | Log view | QTextEdit pane (before) | Goal |"
echo "|---|---|---|---|"

# The text edit's figures grow worse than linearly; past their limit they are stopped.
old() { timeout "$1" "$bench" "${@:2}" 2>/dev/null || echo "seconds=>$1 gap_ms=>$((1000 * $1)) rss_mb=? bytes_per_log_byte=? cpu_seconds=? cpu_ms_per_mb=? select_all_ms=? copy_ms=? paste_ms=? peak_per_log_byte=?"; }

for mb in 20 100; do
    v=$(run burst "$mb" view)
    t=$(old 300 burst "$mb" textedit)
    echo "| Burst $mb MB: until shown and painted | $(field seconds "$v") s ($(field cpu_seconds "$v") s CPU) | $(field seconds "$t") s | ≤ 1.5 s at 100 MB |"
    echo "| Burst $mb MB: longest stall | $(field gap_ms "$v") ms | $(field gap_ms "$t") ms | < 50 ms |"
    echo "| Burst $mb MB: resident memory once shown | $(field rss_mb "$v") MB, $(field bytes_per_log_byte "$v") B per log byte | $(field rss_mb "$t") MB, $(field bytes_per_log_byte "$t") B per log byte | ≤ 1.5 B at 100 MB |"
done
for mb in 400 1024; do
    v=$(run burst "$mb" view)
    echo "| Burst $mb MB | $(field seconds "$v") s, stall $(field gap_ms "$v") ms, $(field rss_mb "$v") MB resident | (hangs past ~131 MB) | 1 GB: ≤ 1.6 GB |"
done

v=$(run line 4 view)
t=$(old 120 line 1 textedit)
echo "| One line without a break, 4 MB (text edit: 1 MB) | $(field seconds "$v") s, stall $(field gap_ms "$v") ms | $(field seconds "$t") s, stall $(field gap_ms "$t") ms | ≤ 0.5 s, no stall over 100 ms |"

v=$(run follow 20 view)
t=$(old 300 follow 20 textedit)
echo "| Following a log growing 2 MB/s ($(field log_mb "$v") MB): CPU per MB | $(field cpu_ms_per_mb "$v") ms | $(field cpu_ms_per_mb "$t") ms | ≤ 10 ms |"
v=$(run follow-stalls 20 view)
t=$(old 300 follow-stalls 20 textedit)
echo "| Following: longest stall | $(field gap_ms "$v") ms | $(field gap_ms "$t") ms | < 50 ms |"

v=$(run select 100 view)
t=$(old 600 select 100 textedit)
echo "| Ctrl+A / Ctrl+C / paste, 100 MB shown: window held | $(field select_all_ms "$v") / $(field copy_ms "$v") / $(field paste_ms "$v") ms | $(field select_all_ms "$t") / $(field copy_ms "$t") / $(field paste_ms "$t") ms | no stall over 100 ms |"
echo "| Ctrl+A / Ctrl+C / paste: peak memory over the shown log | $(field peak_per_log_byte "$v") × the log | $(field peak_per_log_byte "$t") × the log | ≤ 3 × the log |"

m=$(run flood manager)
p=$(run flood pipes)
echo "| Flood 1 GB to standard output: memory growth | $(field growth_mb "$m") MB | $(field growth_mb "$p") MB (unread pipes) | < 10 MB |"

for kind in manager layout bare; do
    declare "startup_$kind=$(for i in $(seq 15); do field microseconds "$(run startup $kind)"; done | median)"
done
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
echo "| Start-up: constructed, shown, painted (median of 15) | $(ms "$startup_manager") | $(ms "$startup_bare") (empty QMainWindow); $(ms "$startup_layout") (same widgets, no manager code) | ≤ 1.3 × bare |"

i=$(run idle)
echo "| Idle 10 s after 50 runs ($(field timers "$i") poll timers) | $(field cpu_ms "$i") ms CPU, $(field core_percent "$i") % of a core | | < 1 % |"

# The run monitor: residuals, the plot, find.
monitor="$root/build/bench/monitorbench"
mrun() { "$monitor" "$@" 2>/dev/null || true; }
echo
echo "| Run monitor | Measured | Goal |"
echo "|---|---|---|"
for shape in table pairs blocks; do
    p=$(mrun parse 100 "$shape")
    echo "| Residuals read from 100 MB of log ($shape shape) | $(field seconds "$p") s, $(field mb_per_second "$p") MB/s, $(field points "$p") points | < 1 s |"
done
r=$(mrun redraw 6 200000)
echo "| Plot of 6 × 200,000 iterations: redraw after a poll (median / worst of 30) | $(field median_ms "$r") / $(field worst_ms "$r") ms | < 16 ms |"
r=$(mrun click 1024)
echo "| A click on the plot of a 1 GB residual table until its log line is selected and painted (in the process; min / median / max of 9) | $(field min_ms "$r") / $(field median_ms "$r") / $(field max_ms "$r") ms | ≤ 50 ms |"
r=$(mrun verdicts 8 1000000)
echo "| Verdicts, estimate and alarm after a poll, 8 × 1,000,000 iterations (median / worst of 1000 polls) | $(field median_ms "$r") / $(field worst_ms "$r") ms | ≤ 1 ms |"
r=$(mrun redraw 6 1000000)
echo "| Plot of 6 × 1,000,000 iterations: redraw after a poll | $(field median_ms "$r") / $(field worst_ms "$r") ms, $(field rss_mb "$r") MB resident | |"
for kind in plot noplot steps; do
    b=$(mrun burst 100 "$kind")
    case $kind in
        plot) label="plot shown" ;;
        noplot) label="plot hidden" ;;
        steps) label="plot shown, iteration counter starting again every 20 rows" ;;
    esac
    echo "| Log view and plot, 100 MB residual table at once ($label) | $(field seconds "$b") s, longest stall $(field gap_ms "$b") ms, $(field rss_mb "$b") MB resident | stall < 100 ms |"
done
for needle in needle NEEDLE e-03 e; do
    f=$(mrun find 100 "$needle")
    echo "| Find \"$needle\" in a 100 MB pane (any case) | first result $(field first_ms "$f") ms; $(field count "$f") counted in $(field count_seconds "$f") s, longest stall $(field gap_ms "$f") ms | first < 100 ms, no freeze |"
done
