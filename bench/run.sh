#!/usr/bin/env bash
# Builds and runs the live-log benchmarks, and prints their figures as a table.
# Takes about ten minutes; not part of the test suite.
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
echo "| Benchmark | Manager | Baseline | Goal |"
echo "|---|---|---|---|"

for mb in 20 100; do
    m=$(run burst "$mb" manager)
    # The baseline's one append grows worse than linearly; past ten minutes it is stopped.
    b=$(timeout 600 "$bench" burst "$mb" baseline 2>/dev/null || echo "seconds=>600 gap_ms=>600000 peak_mb=? bytes_per_log_byte=?")
    echo "| Burst $mb MB: time until shown | $(field seconds "$m") s | $(field seconds "$b") s (one QTextEdit::append) | ≤ 1.2 × baseline + 1 s |"
    echo "| Burst $mb MB: longest 10 ms probe gap | $(field gap_ms "$m") ms | $(field gap_ms "$b") ms | < 100 ms |"
    echo "| Burst $mb MB: peak memory | $(field peak_mb "$m") MB, $(field bytes_per_log_byte "$m") B per log byte | $(field peak_mb "$b") MB, $(field bytes_per_log_byte "$b") B per log byte | ≤ baseline per byte |"
done

l=$(run line 4)
echo "| One 4 MB line without a break: time until shown | $(field seconds "$l") s, $(field cpu_seconds "$l") s CPU | | linear in the line |"
echo "| One 4 MB line: longest probe gap | $(field gap_ms "$l") ms | | |"

s=$(run stream)
echo "| Stream 2 MB/s for 20 s ($(field log_mb "$s") MB): behind when the solver ends | $(field behind_kb "$s") kB, shown $(field catch_up_seconds "$s") s later | | |"
echo "| Stream: manager CPU time | $(field cpu_seconds "$s") s in $(field solver_seconds "$s") s | | |"
echo "| Stream: longest probe gap | $(field gap_ms "$s") ms | | < 100 ms |"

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
