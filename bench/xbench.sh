#!/usr/bin/env bash
# The table of record: the manager measured where the user waits, in a real X
# window (Xvfb, the xcb platform), from outside the process (bench/xwatch:
# process start to first paint, the last change painted, the longest wait for
# an answer to _NET_WM_PING, peak memory; CPU from /proc), with peers side by
# side in the same run: a bare Qt window, glogg, lnav (headless, time to
# index), wc -l, tail -F, gnuplot, xclip, ssh. Each figure is min / median /
# max of RUNS runs (3 unless set); each row says its goal and whether the
# median meets it. TEN_GB=1 adds a 10 GB log (once; 20 GB of disk); SSH=1
# adds a run copied over SSH to the project's Slurm cluster and sshd on this
# machine (started and stopped here). About fifteen minutes; not part of the
# test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Runs over SSH, against the project's Slurm cluster and sshd, in the process
# (offscreen; logbench ssh and ssh-follow), before the rest and outside the X
# server, with the cluster and sshd started and stopped here:
# - a run copied to the cluster: Run to the first log line in the pane, on a
#   host whose login shell takes 0.6 s to start (cfdtest-slow), with a
#   session made for the run (five runs) and over the session already open
#   (five more); beside it one `ssh host true` to that host;
# - twenty jobs followed on one host: the commands each poll sends, and the
#   manager's CPU per poll.
sshRows() {
    local build=$root/build state=$root/build/xbench-cluster # where the daemons, under their own users, can reach
    trap 'bash "$root/scripts/sshd-test.sh" stop "$state/sshd" >/dev/null 2>&1 || true
          bash "$root/scripts/slurm-cluster.sh" stop "$state/slurm" >/dev/null 2>&1 || true' RETURN
    bash "$root/scripts/slurm-cluster.sh" start "$state/slurm" >/dev/null
    bash "$root/scripts/sshd-test.sh" start "$state/sshd" "$state/slurm/slurm.conf" >/dev/null
    local home out follow first open one=() start
    home=$(mktemp -d)
    out=$(HOME=$home QT_QPA_PLATFORM=offscreen SLURM_CONF="$state/slurm/slurm.conf" CFD_SSH_STATE="$state/sshd" \
        "$build/bench/logbench" ssh copy cfdtest-slow 2>/dev/null)
    follow=$(HOME=$home QT_QPA_PLATFORM=offscreen SLURM_CONF="$state/slurm/slurm.conf" CFD_SSH_STATE="$state/sshd" \
        "$build/bench/logbench" ssh-follow cfdtest 20 2>/dev/null)
    rm -rf "$home"
    first=$(sed -n 's/.*\bfirst_line_ms=\([^ ]*\).*/\1/p' <<<"$out")
    open=$(sed -n 's/.*\bopen_first_line_ms=\([^ ]*\).*/\1/p' <<<"$out")
    for _ in 1 2 3 4 5; do
        start=$(date +%s%3N)
        PATH=$state/sshd/bin:$PATH ssh cfdtest-slow true >/dev/null 2>&1 || true
        one+=("$(($(date +%s%3N) - start))")
    done
    local median=${first#*/}
    median=${median%/*}
    local ssh_one
    ssh_one=$(printf '%s\n' "${one[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }')
    echo "| SSH, copied run, login shell 0.6 s: Run to the first log line, session made for it (ms; five runs) | ${first//\// / } | one \`ssh host true\` ${ssh_one} | ≤ 1500 ms | $(awk -v m="$median" 'BEGIN { if (m <= 1500) print "met"; else printf "missed (%.2f× the goal)\n", m / 1500 }') |"
    echo "| SSH, copied run, login shell 0.6 s: Run to the first log line, session open (ms; five runs) | ${open//\// / } | | ≤ 1500 ms | $(awk -v m="$(cut -d/ -f2 <<<"$open")" 'BEGIN { if (m <= 1500) print "met"; else printf "missed (%.2f× the goal)\n", m / 1500 }') |"
    local polls commands cpu
    polls=$(sed -n 's/.*\bpolls=\([0-9]*\).*/\1/p' <<<"$follow")
    commands=$(sed -n 's/.*\bcommands=\([0-9]*\).*/\1/p' <<<"$follow")
    cpu=$(sed -n 's/.*\bcpu_ms_per_poll=\([0-9.]*\).*/\1/p' <<<"$follow")
    echo "| SSH, twenty jobs followed on one host: commands per poll; the manager's CPU per poll (ms) | $(awk -v c="$commands" -v p="$polls" 'BEGIN { printf "%.2f", c / p }') commands; ${cpu} ms (${polls} polls) | | one command, ≤ 10 ms | $(awk -v c="$commands" -v p="$polls" -v u="$cpu" 'BEGIN { if (c / p <= 1 && u <= 10) print "met"; else print "missed" }') |"
}

if [ "${1:-}" != --inside ]; then
    bash "$root/scripts/setup.sh" >/dev/null
    cmake --build "$root/build" --target cfd-script-manager run-manager logbench monitorbench xwatch barewindow \
        avantix-standin >/dev/null
    bash "$root/scripts/install-packages.sh" glogg lnav gnuplot-nox xclip xdotool >/dev/null
    XBENCH_SSH_ROW=
    [ -z "${SSH:-}" ] || XBENCH_SSH_ROW=$(sshRows)
    export XBENCH_SSH_ROW
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi

export QT_QPA_PLATFORM=xcb
build=$root/build
bench=$build/bench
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
# "met" when the median is at most the goal, else by how much it is over.
verdict() { awk -v m="$1" -v g="$2" 'BEGIN { if (m <= g) print "met"; else printf "missed (%.2f× the goal)\n", m / g }'; }
nowMs() { date +%s%3N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Milliseconds of CPU per MB, from clock ticks and megabytes.
perMb() { awk -v t="$1" -v mb="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 1000 * t / hz / mb }'; }
watch() { "$bench/xwatch" "$@" 2>/dev/null || true; }
list() { printf '%s\n' "$@"; }
pings=() # every longest wait for a ping, for the last row

line="burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"
# The same line again and again, to a size (yes ends on a closed pipe).
logOf() { yes "$line" | head -c "$1" >"$2" || [ "$(stat -c %s "$2")" -gt 0 ]; }
logOf 100M "$work/100.log"
logOf 1G "$work/1024.log"

# A home with the stand-in solver installed, as the demo has it.
home() {
    rm -rf "$work/home"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/home/.config" "$work/home/.cache" \
        "$work/xdg/winreg" "$work/solver"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" \
        >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
}
export XDG_CONFIG_DIRS=$work/xdg

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
     "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); load average before: $(cut -d' ' -f1-3 /proc/loadavg);" \
     "Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6); Xvfb, platform xcb; glogg $(dpkg-query -W -f '${Version}' glogg);" \
     "lnav $(dpkg-query -W -f '${Version}' lnav); gnuplot $(dpkg-query -W -f '${Version}' gnuplot-nox); $runs runs, min / median / max"
echo
echo "| Measure | Ours | Peers (same runs) | Goal | |"
echo "|---|---|---|---|---|"

# Process start to first paint: the manager as it starts (the runs list
# beside the pane) against a window with one label.
declare -a ours=() bare=() glogg=()
for _ in $(seq "$runs"); do
    home
    bare+=("$(field first_paint_ms "$(watch --quiet 700 -- "$bench/barewindow")")")
    ours+=("$(field first_paint_ms "$(watch --quiet 700 -- "$build/cfd-script-manager")")")
    glogg+=("$(field first_paint_ms "$(watch --quiet 700 -- glogg)")")
done
startRatio=$(awk -v a="$(list "${ours[@]}" | median)" -v b="$(list "${bare[@]}" | median)" 'BEGIN { printf "%.2f", a / b }')
echo "| Start-up: process start to first paint (ms) | $(list "${ours[@]}" | spread) ($startRatio× the bare window) | bare Qt window $(list "${bare[@]}" | spread); glogg $(list "${glogg[@]}" | spread) | ≤ 1.10× bare | $(verdict "$startRatio" 1.10) |"

# A log written at once: poll to the last change painted (the pane); glogg
# opening the same file, lnav indexing it headless, wc -l reading it.
for mb in 100 1024; do
    declare -a shown=() ping=() rss=() gshown=() grss=() lnavMs=() wc=()
    for _ in $(seq "$runs"); do
        out=$(watch --quiet 3000 -- "$bench/logbench" burst-file "$work/$mb.log" view)
        shown+=("$(($(field last_change_ms "$out") - $(mark poll "$out")))")
        ping+=("$(field longest_ping_ms "$out")")
        rss+=("$(field peak_rss_mb "$out")")
        out=$(watch --quiet 3000 -- glogg "$work/$mb.log")
        gshown+=("$(field last_change_ms "$out")")
        grss+=("$(field peak_rss_mb "$out")")
        start=$(nowMs); lnav -n -c ':goto 100%' "$work/$mb.log" >/dev/null 2>&1 || true; lnavMs+=("$(($(nowMs) - start))")
        start=$(nowMs); wc -l "$work/$mb.log" >/dev/null; wc+=("$(($(nowMs) - start))")
    done
    pings+=("${ping[@]}")
    goal=$([ "$mb" = 100 ] && echo 300 || echo 800)
    echo "| $mb MB at once: poll to last line painted (ms) | $(list "${shown[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms; peak $(list "${rss[@]}" | spread) MB | glogg, start to last change $(list "${gshown[@]}" | spread), peak $(list "${grss[@]}" | spread) MB; lnav indexing $(list "${lnavMs[@]}" | spread); \`wc -l\` $(list "${wc[@]}" | spread) | ≤ $goal ms | $(verdict "$(list "${shown[@]}" | median)" "$goal") |"
done

if [ -n "${TEN_GB:-}" ]; then
    rm -f "$work/100.log"
    logOf 10G "$work/10240.log"
    out=$(watch --quiet 5000 -- "$bench/logbench" burst-file "$work/10240.log" view)
    shown=$(($(field last_change_ms "$out") - $(mark poll "$out")))
    rss=$(field peak_rss_mb "$out")
    pings+=("$(field longest_ping_ms "$out")")
    start=$(nowMs); wc -l "$work/10240.log" >/dev/null; wc=$(($(nowMs) - start))
    met=$(awk -v s="$shown" -v r="$rss" 'BEGIN { print (s <= 8000 && r <= 100) ? "met" : "missed" }')
    echo "| 10 GB at once (one run): poll to last line painted | $shown ms; longest wait for a ping $(field longest_ping_ms "$out") ms; peak $rss MB | \`wc -l\` $wc ms | ≤ 8000 ms, ≤ 100 MB | $met |"
    rm -f "$work/10240.log"
    logOf 100M "$work/100.log"
fi

# Following a solver that writes 2 MB/s for ten seconds: the whole manager
# (pane, marks, residuals read for the plot and for the list's verdicts)
# started on the script with Run pressed, its CPU from /proc over the run;
# then tail -F and glogg following the same solver's log, in a pass of their
# own so that neither takes a core from the other. Two logs: one of
# residual blocks as OpenFOAM writes them, one of plain lines.
QT_QPA_PLATFORM=offscreen "$bench/monitorbench" write 20 blocks "$work/blocks.log" >/dev/null 2>&1
head -c 20M "$work/1024.log" >"$work/plain.log"
for kind in blocks plain; do
    declare -a cpu=() ping=() tailCpu=() gloggCpu=()
    for _ in $(seq "$runs"); do
        home
        mkdir -p "$work/case"
        printf 'replay 4096 2 %s\n' "$work/$kind.log" >"$work/case/run.script"
        log=$work/case/run.script.log
        watch --quiet 600000 -- "$build/run-manager" "$work/case/run.script" >"$work/watch.out" &
        watcher=$!
        pid=
        for _ in $(seq 100); do pid=$(pgrep -n -f "$build/run-manager" || true); [ -n "$pid" ] && break; sleep 0.05; done
        for _ in $(seq 100); do pgrep -f "$work/solver/Avantix.exe" >/dev/null && break; sleep 0.05; done
        t0=$(ticks "$pid")
        while pgrep -f "$work/solver/Avantix.exe" >/dev/null; do sleep 0.2; done
        sleep 2 # the last piece taken
        mb=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { print b / 1048576 }')
        cpu+=("$(perMb $(($(ticks "$pid") - t0)) "$mb")")
        kill "$pid" 2>/dev/null || true
        wait "$watcher" 2>/dev/null || true
        ping+=("$(field longest_ping_ms "$(cat "$work/watch.out")")")
        rm -rf "$work/case"

        # The peers on the same solver's log, in a pass of their own.
        mkdir -p "$work/case"
        printf 'replay 4096 2 %s\n' "$work/$kind.log" >"$work/case/run.script"
        : >"$log"
        tail -F "$log" >/dev/null 2>&1 &
        tailPid=$!
        glogg "$log" 2>/dev/null &
        gloggPid=$!
        sleep 3 # both started and idle
        l0=$(ticks $tailPid) g0=$(ticks $gloggPid)
        "$build/avantix-standin" -script "$work/case/run.script" -nolog >/dev/null 2>&1
        sleep 2
        tailCpu+=("$(perMb $(($(ticks $tailPid) - l0)) "$mb")")
        gloggCpu+=("$(perMb $(($(ticks $gloggPid) - g0)) "$mb")")
        kill $tailPid $gloggPid 2>/dev/null || true
        wait $tailPid $gloggPid 2>/dev/null || true
        rm -rf "$work/case"
    done
    pings+=("${ping[@]}")
    what=$([ "$kind" = blocks ] && echo "a log of residual blocks" || echo "plain lines")
    echo "| Following 2 MB/s, 20 MB of $what: the manager's CPU per MB (ms) | $(list "${cpu[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms | \`tail -F\` $(list "${tailCpu[@]}" | spread); glogg $(list "${gloggCpu[@]}" | spread) | ≤ 2 ms | $(verdict "$(list "${cpu[@]}" | median)" 2) |"
done
# The pane alone, for the breakdown.
declare -a cpu=()
for _ in $(seq "$runs"); do cpu+=("$(field cpu_ms_per_mb "$("$bench/logbench" follow 20 view 2>/dev/null)")"); done
echo "| Following, the pane alone (\`logbench follow\`): CPU per MB (ms) | $(list "${cpu[@]}" | spread) | | | (breakdown) |"

# 100 MB of residual table at once: poll to the pane and the plot painted
# (the window's parts as the manager lays them out); gnuplot drawing the
# same table to a picture.
QT_QPA_PLATFORM=offscreen "$bench/monitorbench" write 100 table "$work/table.log" >/dev/null 2>&1
declare -a shown=() ping=() gnu=()
for _ in $(seq "$runs"); do
    out=$(watch --quiet 3000 -- "$bench/monitorbench" burst 100 plot)
    shown+=("$(($(field last_change_ms "$out") - $(mark poll "$out")))")
    ping+=("$(field longest_ping_ms "$out")")
    start=$(nowMs)
    gnuplot -e "set terminal png size 440,320; set output '$work/table.png'; set logscale y;
                plot for [c=2:7] '$work/table.log' using 1:c with lines notitle" >/dev/null 2>&1 || true
    gnu+=("$(($(nowMs) - start))")
done
pings+=("${ping[@]}")
echo "| 100 MB of residuals at once: poll to pane and plot painted (ms) | $(list "${shown[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms | gnuplot to a picture $(list "${gnu[@]}" | spread) | ≤ 500 ms | $(verdict "$(list "${shown[@]}" | median)" 500) |"

# Ctrl+A, Ctrl+C over 100 MB shown, and a real paste: xclip reads it all.
declare -a paste=() ping=() peak=() xpaste=()
for _ in $(seq "$runs"); do
    out=$(watch --quiet 3000 -- "$bench/logbench" select 100 view)
    paste+=("$(field paste_ms "$out")")
    ping+=("$(field longest_ping_ms "$out")")
    peak+=("$(field peak_per_log_byte "$out")")
    xclip -selection clipboard -i <"$work/100.log"
    start=$(nowMs); xclip -o -selection clipboard | wc -c >/dev/null; xpaste+=("$(($(nowMs) - start))")
done
pings+=("${ping[@]}")
echo "| Paste of 100 MB into another program (ms) | $(list "${paste[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms; peak $(list "${peak[@]}" | spread) × the log | xclip to xclip $(list "${xpaste[@]}" | spread) | ≤ 2000 ms | $(verdict "$(list "${paste[@]}" | median)" 2000) |"

[ -z "${XBENCH_SSH_ROW:-}" ] || echo "$XBENCH_SSH_ROW"

longest=$(list "${pings[@]}" | sort -g | tail -1)
echo "| Longest wait for a ping in all the rows above (ms) | $longest | | < 50 ms | $(verdict "$longest" 49) |"
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
