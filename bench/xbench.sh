#!/usr/bin/env bash
# The table of record: the whole manager measured where the user waits, in a
# real X window (Xvfb, the xcb platform), from outside the process, beside the
# pane alone (the breakdown) and peers in the same runs.
#
#   bash bench/xbench.sh [ROW...]
#
# Rows (all of them unless named): follow, past, crlf, burst, startup, sweep;
# and, only when named: paste, tengb (a 10 GB log; 20 GB of disk), ssh (a
# run copied over SSH to the project's Slurm cluster and sshd, started and
# stopped here). RUNS=N sets the runs per figure (3; start-up takes five at
# least). About five minutes for the default rows; not part of the test
# suite. Each row prints its figures (min / median / max), its goal, whether
# the median meets it, and the harness that measured it.
#
# The manager is the program itself (cfd-script-manager), with a home of its
# own where the stand-in solver is installed and past runs are in the book,
# so that the list of runs shows; runs are started through the window (F5,
# sent with xdotool as a key press), past runs by the script given at start;
# the sweep is run-manager --sweep (the window's sweep panel, its buttons
# clicked). bench/xwatch watches it from outside: process start to first
# paint (the first time the window's pixels are not all one colour), the last
# change painted (before the window stays still for a while), the longest
# wait for an answer to _NET_WM_PING sent every 10 ms (the longest time the
# window could not react), peak memory (ru_maxrss), and the first read of a
# log after bytes were written to it from outside (inotify: the manager's
# poll). CPU is read from /proc. The manager, its peers and the pane alone
# each run pinned to cores of their own (taskset), the X server and the
# watcher on another.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
bench=$build/bench
allRows=(follow past crlf burst startup sweep)

# Cores: the X server and this script on one, the program measured on two
# (its window's thread and its reader), two peers following beside it on one
# each. Taken from the top of the machine, away from core 0.
if [ "${1:-}" != --inside ]; then
    cores=$(nproc)
    if [ "$cores" -ge 6 ]; then
        xCore=$((cores - 1)) appCores=$((cores - 3)),$((cores - 2)) peerA=$((cores - 4)) peerB=$((cores - 5))
    else
        xCore=0-$((cores - 1)) appCores=0-$((cores - 1)) peerA=0-$((cores - 1)) peerB=0-$((cores - 1))
    fi
    export XBENCH_CORES=$cores XBENCH_X_CORE=$xCore XBENCH_APP_CORES=$appCores XBENCH_PEER_A=$peerA XBENCH_PEER_B=$peerB
fi

# Runs over SSH, in the process (offscreen; logbench ssh and ssh-follow),
# before the rest and outside the X server, with the cluster and sshd started
# and stopped here.
sshRows() {
    local state=$build/xbench-cluster # where the daemons, under their own users, can reach
    trap 'bash "$root/scripts/sshd-test.sh" stop "$state/sshd" >/dev/null 2>&1 || true
          bash "$root/scripts/slurm-cluster.sh" stop "$state/slurm" >/dev/null 2>&1 || true' RETURN
    bash "$root/scripts/slurm-cluster.sh" start "$state/slurm" >/dev/null
    bash "$root/scripts/sshd-test.sh" start "$state/sshd" "$state/slurm/slurm.conf" >/dev/null
    local home out follow first open one=() start
    home=$(mktemp -d)
    out=$(HOME=$home QT_QPA_PLATFORM=offscreen SLURM_CONF="$state/slurm/slurm.conf" CFD_SSH_STATE="$state/sshd" \
        "$bench/logbench" ssh copy cfdtest-slow 2>/dev/null)
    follow=$(HOME=$home QT_QPA_PLATFORM=offscreen SLURM_CONF="$state/slurm/slurm.conf" CFD_SSH_STATE="$state/sshd" \
        "$bench/logbench" ssh-follow cfdtest 20 2>/dev/null)
    rm -rf "$home"
    first=$(sed -n 's/.*\bfirst_line_ms=\([^ ]*\).*/\1/p' <<<"$out")
    open=$(sed -n 's/.*\bopen_first_line_ms=\([^ ]*\).*/\1/p' <<<"$out")
    for _ in 1 2 3 4 5; do
        start=$(date +%s%3N)
        PATH=$state/sshd/bin:$PATH ssh cfdtest-slow true >/dev/null 2>&1 || true
        one+=("$(($(date +%s%3N) - start))")
    done
    local sshOne median=${first#*/}
    median=${median%/*}
    sshOne=$(printf '%s\n' "${one[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }')
    echo "| SSH, copied run, login shell 0.6 s: Run to the first log line, session made for it (ms; five runs; in the process, offscreen) | ${first//\// / } | | one \`ssh host true\` ${sshOne} | ≤ 1500 ms | $(awk -v m="$median" 'BEGIN { if (m <= 1500) print "met"; else printf "MISSED (%.2f× the goal)\n", m / 1500 }') | \`logbench ssh copy cfdtest-slow\` in the process, offscreen; \`ssh\` timed by the shell |"
    echo "| SSH, the same over the session already open (ms) | ${open//\// / } | | | ≤ 1500 ms | $(awk -v m="$(cut -d/ -f2 <<<"$open")" 'BEGIN { if (m <= 1500) print "met"; else printf "MISSED (%.2f× the goal)\n", m / 1500 }') | \`logbench ssh copy cfdtest-slow\` |"
    local polls commands cpu
    polls=$(sed -n 's/.*\bpolls=\([0-9]*\).*/\1/p' <<<"$follow")
    commands=$(sed -n 's/.*\bcommands=\([0-9]*\).*/\1/p' <<<"$follow")
    cpu=$(sed -n 's/.*\bcpu_ms_per_poll=\([0-9.]*\).*/\1/p' <<<"$follow")
    echo "| SSH, twenty jobs followed on one host: commands per poll; CPU per poll (ms) | $(awk -v c="$commands" -v p="$polls" 'BEGIN { printf "%.2f", c / p }') commands; ${cpu} ms (${polls} polls) | | | one command, ≤ 10 ms | $(awk -v c="$commands" -v p="$polls" -v u="$cpu" 'BEGIN { if (c / p <= 1 && u <= 10) print "met"; else print "MISSED" }') | \`logbench ssh-follow cfdtest 20\`, offscreen; CPU from \`/proc\` |"
}

if [ "${1:-}" != --inside ]; then
    rows=("$@")
    [ ${#rows[@]} -gt 0 ] || rows=("${allRows[@]}")
    for row in "${rows[@]}"; do
        case $row in follow | past | crlf | burst | startup | sweep | paste | tengb | ssh) ;;
            *) echo "xbench: no row \"$row\" (rows: ${allRows[*]} paste tengb ssh)" >&2; exit 2 ;;
        esac
    done
    # The peers and tools are for the benchmark only; installed here when missing.
    bash "$root/scripts/install-packages.sh" cmake g++ qt6-base-dev libqcustomplot-dev libxcb1-dev xvfb xauth \
        xdotool util-linux >/dev/null
    bash "$root/scripts/install-packages.sh" glogg gnuplot-nox xclip >/dev/null ||
        echo "xbench: peers could not be installed; those missing are said so in the table" >&2
    # Configured again each time: a build folder made before a benchmark program was added knows no target for it.
    if [ -f "$build/CMakeCache.txt" ]; then cmake -S "$root" -B "$build" >/dev/null
    else cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
    cmake --build "$build" -j4 --target cfd-script-manager run-manager logbench xwatch barewindow pastruns \
        residuallog avantix-standin >/dev/null
    XBENCH_SSH_ROW=
    if [[ " ${rows[*]} " == *" ssh "* ]]; then XBENCH_SSH_ROW=$(sshRows); fi
    export XBENCH_SSH_ROW XBENCH_ROWS="${rows[*]}"
    exec taskset -c "$XBENCH_X_CORE" xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi

export QT_QPA_PLATFORM=xcb
# A peer that is not installed is said so in place of its figures.
missing=()
command -v glogg >/dev/null || missing+=(-e 's/glogg[^;|]*/glogg not installed /g')
command -v gnuplot >/dev/null || missing+=(-e 's/gnuplot on the extracted table[^;|]*/gnuplot not installed /g')
command -v xclip >/dev/null || missing+=(-e 's/xclip to xclip[^;|]*/xclip not installed /g')
[ ${#missing[@]} -eq 0 ] || exec > >(sed -u "${missing[@]}")
runs=${RUNS:-3}
work=$(mktemp -d)
watchers=()
trap 'for p in "${watchers[@]}"; do kill -- "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
read -r -a rows <<<"$XBENCH_ROWS"
wants() { [[ " ${rows[*]} " == *" $1 "* ]]; }
on() { taskset -c "$@"; }

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
mark() { sed -n "s/^mark_ms=\\([0-9]*\\) $1.*/\\1/p" <<<"$2" | head -1; }
# "min / median / max" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
list() { printf '%s\n' "$@" | grep -v '^$' || true; }
# "met" when the median is at most the goal, else by how much it is over.
verdict() { awk -v m="$1" -v g="$2" 'BEGIN { if (m == "" || m == "?") print "not measured"; else if (m <= g) print "met"; else printf "MISSED (%.2f× the goal)\n", m / g }'; }
nowMs() { date +%s%3N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Milliseconds of CPU per MB, from clock ticks and megabytes.
perMb() { awk -v t="$1" -v mb="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 1000 * t / hz / mb }'; }
watch() { "$bench/xwatch" "$@" 2>/dev/null || true; }
version() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "not installed"; }
pings=() # every longest wait for a ping, for the last row

# A home with the stand-in solver installed, as the demo has it, and, unless
# told "fresh", three past runs of another script in the book, so that the
# list of runs shows from the start.
home() {
    rm -rf "$work/home" "$work/xdg" "$work/past"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/home/.config" "$work/home/.cache" \
        "$work/xdg/winreg" "$work/solver" "$work/past"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" \
        >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
    if [ "${1:-}" != fresh ]; then
        : >"$work/past/past.script"
        printf 'iter p\n1 1\n' >"$work/past/past.script.log"
        "$bench/pastruns" 3 "$work/past/past.script"
    fi
}
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_DIRS=$work/xdg

# The manager's window, once shown: the keyboard given to it (as a click
# would), then the keys pressed there (XTEST, as a keyboard does).
keys() {
    local w
    w=$(timeout 20 xdotool search --sync --onlyvisible --name '^CFD Script Manager$' | head -1) || return 0
    xdotool windowfocus --sync "$w" key "$@" >/dev/null 2>&1 || true
}
# The path field's cursor blinks while it has the keyboard, so a window never
# stays still: once it shows, Tab hands the keyboard to Browse.
calm() { keys Tab & }
# The manager started through xwatch, in the background; its process id once known.
watchedPid() { for _ in $(seq 200); do p=$(field child_pid "$(cat "$1" 2>/dev/null)"); [ -n "$p" ] && { echo "$p"; return; }; sleep 0.02; done; }

echo "Machine: $XBENCH_CORES cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
     "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); load average before: $(cut -d' ' -f1-3 /proc/loadavg);" \
     "Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6); Xvfb, platform xcb;" \
     "at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo ?)$( [ -z "$(git -C "$root" status --porcelain 2>/dev/null)" ] || echo ' with changes not committed');" \
     "glogg $(version glogg); gnuplot $(version gnuplot-nox); $runs runs, min / median / max;" \
     "cores: manager and pane $XBENCH_APP_CORES, peers $XBENCH_APP_CORES (one at a time) or $XBENCH_PEER_A and $XBENCH_PEER_B (beside it), X server and watcher $XBENCH_X_CORE"
echo
echo "| Measure | Manager | Pane alone (breakdown) | Peers (same runs) | Goal | | Harness |"
echo "|---|---|---|---|---|---|---|"

# Residual blocks as OpenFOAM writes them (six quantities a time step; the
# same bytes as monitorbench write <MB> blocks).
blocks() { [ -f "$work/blocks$1.log" ] || "$bench/residuallog" "$1" "$work/blocks$1.log"; }

# Following: the solver replays 20 MB of residual blocks in 4 kB writes at
# 2 MB/s; the manager runs it (F5), the list of runs and the plot shown; its
# CPU from the solver's start to two seconds after its end, per MB of log.
# tail -F and glogg follow the same log in the same run, each on a core of
# its own. The pane alone: logbench follow-file, the same replay.
if wants follow; then
    blocks 20
    declare -a cpu=() ping=() tailCpu=() gloggCpu=() pane=()
    for _ in $(seq "$runs"); do
        home
        rm -rf "$work/case"; mkdir -p "$work/case"
        printf 'replay 4096 2 %s\n' "$work/blocks20.log" >"$work/case/run.script"
        log=$work/case/run.script.log
        : >"$log"
        taskset -c "$XBENCH_PEER_A" tail -F "$log" >/dev/null 2>&1 &
        tailPid=$!
        taskset -c "$XBENCH_PEER_B" glogg "$log" >/dev/null 2>&1 &
        gloggPid=$!
        watch --quiet 600000 -- taskset -c "$XBENCH_APP_CORES" "$build/cfd-script-manager" "$work/case/run.script" >"$work/watch.out" &
        watcher=$!; watchers+=("$watcher")
        pid=$(watchedPid "$work/watch.out")
        sleep 1 # glogg and the manager started and still
        keys F5 Tab
        started=
        for _ in $(seq 250); do pgrep -f "$work/solver/Avantix.exe" >/dev/null && { started=1; break; }; sleep 0.02; done
        t0=$(ticks "$pid") l0=$(ticks $tailPid) g0=$(ticks $gloggPid)
        while pgrep -f "$work/solver/Avantix.exe" >/dev/null; do sleep 0.1; done
        sleep 2 # the last piece taken
        mb=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { print b / 1048576 }')
        if [ -n "$started" ] && [ "$(stat -c %s "$log")" -gt 0 ]; then
            cpu+=("$(perMb $(($(ticks "$pid") - t0)) "$mb")")
            tailCpu+=("$(perMb $(($(ticks $tailPid) - l0)) "$mb")")
            gloggCpu+=("$(perMb $(($(ticks $gloggPid) - g0)) "$mb")")
        else
            echo "xbench: following: the run did not start (F5 not taken?); left out" >&2
        fi
        kill "$pid" $tailPid $gloggPid 2>/dev/null || true
        wait "$watcher" $tailPid $gloggPid 2>/dev/null || true
        ping+=("$(field longest_ping_ms "$(cat "$work/watch.out")")")
        pane+=("$(field cpu_ms_per_mb "$(on "$XBENCH_APP_CORES" "$bench/logbench" follow-file "$work/blocks20.log" view 2>/dev/null)")")
    done
    pings+=("${ping[@]}")
    echo "| Following 2 MB/s of residual blocks (20 MB, 4 kB writes): CPU per MB (ms) | $(list "${cpu[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms | $(list "${pane[@]}" | spread) (\`logbench follow-file\`) | \`tail -F\` $(list "${tailCpu[@]}" | spread); glogg $(list "${gloggCpu[@]}" | spread) | ≤ 2 ms | $(verdict "$(list "${cpu[@]}" | median)" 2) | \`cfd-script-manager\` on the script, Run by F5 (xdotool), watched by \`bench/xwatch\`, CPU from \`/proc\`; pane: \`logbench follow-file\` |"
fi

# A past run whose log is shown at start: the manager started on its script,
# the run in the book as the newest of that script (the list shows it and
# three others), from process start to the last screen painted (the log's end
# in the pane, the plot, the list). The pane alone: logbench burst-file, from
# its poll to the last line painted. Peers on the same file: glogg from its
# start to its last change, wc -l.
pastRow() { # <label> <log> <goal ms>
    local label=$1 file=$2 goal=$3
    declare -a shown=() rss=() ping=() pshown=() prss=() gshown=() grss=() wc=()
    for _ in $(seq "$runs"); do
        home
        rm -rf "$work/case"; mkdir -p "$work/case"
        : >"$work/case/big.script"
        ln -f "$file" "$work/case/big.script.log"
        "$bench/pastruns" 1 "$work/case/big.script"
        calm
        out=$(watch --quiet 1500 -- taskset -c "$XBENCH_APP_CORES" "$build/cfd-script-manager" "$work/case/big.script")
        shown+=("$(field last_change_ms "$out")")
        rss+=("$(field peak_rss_mb "$out")")
        ping+=("$(field longest_ping_ms "$out")")
        out=$(watch --quiet 1500 -- taskset -c "$XBENCH_APP_CORES" "$bench/logbench" burst-file "$file" view)
        pshown+=("$(($(field last_change_ms "$out") - $(mark poll "$out")))")
        prss+=("$(field peak_rss_mb "$out")")
        out=$(watch --quiet 1500 -- taskset -c "$XBENCH_APP_CORES" glogg "$file")
        gshown+=("$(field last_change_ms "$out")")
        grss+=("$(field peak_rss_mb "$out")")
        start=$(nowMs); on "$XBENCH_APP_CORES" wc -l "$file" >/dev/null; wc+=("$(($(nowMs) - start))")
    done
    pings+=("${ping[@]}")
    local rssMedian met
    rssMedian=$(list "${rss[@]}" | median)
    met=$(verdict "$(list "${shown[@]}" | median)" "$goal")
    if [ -n "${4:-}" ] && [ "$(verdict "$rssMedian" "$4")" != met ]; then
        met="$met; memory $(verdict "$rssMedian" "$4")"
    fi
    echo "| $label: process start to the last screen (ms); peak memory | $(list "${shown[@]}" | spread); peak $(list "${rss[@]}" | spread) MB; longest wait for a ping $(list "${ping[@]}" | spread) ms | poll to last line painted $(list "${pshown[@]}" | spread), peak $(list "${prss[@]}" | spread) MB | glogg, start to last change $(list "${gshown[@]}" | spread), peak $(list "${grss[@]}" | spread) MB; \`wc -l\` $(list "${wc[@]}" | spread) | ≤ $goal ms${4:+, ≤ $4 MB} | $met | \`cfd-script-manager\` given the script of a past run (\`bench/pastruns\`), watched by \`bench/xwatch\`; pane: \`logbench burst-file\` |"
}
if wants past || wants crlf; then blocks 1024; fi
if wants past; then pastRow "A past run with a 1 GB log of residual blocks, shown at start" "$work/blocks1024.log" 1000 100; fi
if wants crlf; then
    sed 's/$/\r/' "$work/blocks1024.log" >"$work/crlf.log"
    pastRow "The same log with CR LF line ends ($(($(stat -c %s "$work/crlf.log") / 1048576)) MB)" "$work/crlf.log" 1000
    rm -f "$work/crlf.log"
fi

# 100 MB of residual blocks at once: a run started with F5 whose solver
# waits; once the manager has polled the empty log, 100 MB are appended to
# it and the solver ends. From the manager's first read after the bytes
# came (inotify) to the last change painted (the pane at the log's end, the
# plot, the list's row, "Done."). The pane alone: logbench burst-file on the
# same 100 MB. Peers: glogg opening the file (no plot), from its start to its
# last change; gnuplot drawing the residuals taken out of it (a table made
# beforehand, not timed) to a picture of the plot's size.
if wants burst; then
    blocks 100
    awk '/^Time = / { if (row) print row; row = $3 } /Initial residual/ { v = $8; sub(",", "", v); row = row " " v } END { print row }' \
        "$work/blocks100.log" >"$work/table100.dat"
    declare -a shown=() rss=() ping=() pshown=() prss=() gshown=() grss=() gnu=()
    for _ in $(seq "$runs"); do
        for attempt in 1 2 3; do
            home
            rm -rf "$work/case"; mkdir -p "$work/case"
            printf 'wait-for go\n' >"$work/case/run.script"
            log=$work/case/run.script.log
            watch --quiet 2000 --file "$log" -- taskset -c "$XBENCH_APP_CORES" "$build/cfd-script-manager" \
                "$work/case/run.script" >"$work/watch.out" &
            watcher=$!; watchers+=("$watcher")
            keys F5 Tab
            for _ in $(seq 200); do [ -e "$log" ] && break; sleep 0.02; done
            sleep 1.5 # polled empty
            a=$(nowMs); cat "$work/blocks100.log" >>"$log"; b=$(nowMs)
            touch "$work/case/go"
            wait "$watcher" || true
            out=$(cat "$work/watch.out")
            epoch=$(field start_epoch_ms "$out")
            # The first read once the bytes started coming; a poll in the middle of them is tried again.
            first=$(sed -n 's/^mark_ms=\([0-9]*\) file-read$/\1/p' <<<"$out" | awk -v a=$((a - epoch)) '$1 >= a { print; exit }')
            [ -n "$first" ] && [ "$first" -ge $((b - epoch)) ] && break
        done
        if [ -n "$first" ]; then
            shown+=("$(($(field last_change_ms "$out") - first))")
            rss+=("$(field peak_rss_mb "$out")")
            ping+=("$(field longest_ping_ms "$out")")
        else
            echo "xbench: 100 MB at once: the manager never read the log (F5 not taken?); left out" >&2
        fi
        out=$(watch --quiet 1500 -- taskset -c "$XBENCH_APP_CORES" "$bench/logbench" burst-file "$work/blocks100.log" view)
        pshown+=("$(($(field last_change_ms "$out") - $(mark poll "$out")))")
        prss+=("$(field peak_rss_mb "$out")")
        out=$(watch --quiet 1500 -- taskset -c "$XBENCH_APP_CORES" glogg "$work/blocks100.log")
        gshown+=("$(field last_change_ms "$out")")
        grss+=("$(field peak_rss_mb "$out")")
        start=$(nowMs)
        on "$XBENCH_APP_CORES" gnuplot -e "set terminal png size 440,320; set output '$work/table.png'; set logscale y;
            plot for [c=2:7] '$work/table100.dat' using 1:c with lines notitle" >/dev/null 2>&1 || true
        gnu+=("$(($(nowMs) - start))")
    done
    pings+=("${ping[@]}")
    echo "| 100 MB of residual blocks at once: poll to pane and plot painted (ms); peak memory | $(list "${shown[@]}" | spread); peak $(list "${rss[@]}" | spread) MB; longest wait for a ping $(list "${ping[@]}" | spread) ms | poll to last line painted $(list "${pshown[@]}" | spread), peak $(list "${prss[@]}" | spread) MB | gnuplot on the extracted table $(list "${gnu[@]}" | spread); glogg (no plot), start to last change $(list "${gshown[@]}" | spread), peak $(list "${grss[@]}" | spread) MB | ≤ 300 ms | $(verdict "$(list "${shown[@]}" | median)" 300) | \`cfd-script-manager\`, Run by F5; the log appended from outside, the first read after seen by \`xwatch --file\` (inotify); pane: \`logbench burst-file\` |"
fi

# Start-up: process start to first paint. The manager on a past run's script
# (the list of runs and the plot shown), and in a fresh home; a window with
# only the pane (logbench burst-file on a small log); a bare Qt window with
# one label; glogg.
if wants startup; then
    awk 'BEGIN { print "  iter   p   Ux"; for (i = 1; i <= 200; ++i) printf "%6d   %.4e   %.4e\n", i, exp(-i / 40), exp(-i / 50) }' \
        >"$work/small.log"
    declare -a ours=() fresh=() pane=() bare=() glogg=()
    for _ in $(seq $((runs < 5 ? 5 : runs))); do # a few milliseconds each: five at least
        home
        rm -rf "$work/case"; mkdir -p "$work/case"
        : >"$work/case/small.script"
        cp "$work/small.log" "$work/case/small.script.log"
        "$bench/pastruns" 1 "$work/case/small.script"
        bare+=("$(field first_paint_ms "$(watch --quiet 700 -- taskset -c "$XBENCH_APP_CORES" "$bench/barewindow")")")
        ours+=("$(field first_paint_ms "$(watch --quiet 700 -- taskset -c "$XBENCH_APP_CORES" "$build/cfd-script-manager" "$work/case/small.script")")")
        home fresh
        fresh+=("$(field first_paint_ms "$(watch --quiet 700 -- taskset -c "$XBENCH_APP_CORES" "$build/cfd-script-manager")")")
        pane+=("$(field first_paint_ms "$(watch --quiet 700 -- taskset -c "$XBENCH_APP_CORES" "$bench/logbench" burst-file "$work/small.log" view)")")
        glogg+=("$(field first_paint_ms "$(watch --quiet 700 -- taskset -c "$XBENCH_APP_CORES" glogg)")")
    done
    b=$(list "${bare[@]}" | median)
    r() { awk -v a="$(list "$@" | median)" -v b="$b" 'BEGIN { printf "%.2f", a / b }'; }
    startRatio=$(r "${ours[@]}")
    echo "| Start-up: process start to first paint (ms), as a ratio to a bare Qt window | $(list "${ours[@]}" | spread) ($startRatio×), the list and the plot shown; fresh home $(list "${fresh[@]}" | spread) ($(r "${fresh[@]}")×) | $(list "${pane[@]}" | spread) ($(r "${pane[@]}")×) | bare Qt window $(list "${bare[@]}" | spread); glogg $(list "${glogg[@]}" | spread) ($(r "${glogg[@]}")×) | ≤ 1.10× | $(verdict "$startRatio" 1.10) | \`bench/xwatch\`, first paint; \`cfd-script-manager\` given a past run's script, and with none in a fresh home; pane: \`logbench burst-file\`; \`bench/barewindow\` |"
fi

# A sweep of 10,000 cases made and run: run-manager --sweep opens the sweep
# panel on a template (a script and two small files beside it), gives
# 1:1:10000, fills the table and presses Make, four at a time; each case's
# solver writes 20 rows of residuals and ends. From process start until ten
# seconds after the folders are whole (a few hundred cases run and ended in
# them), the longest wait for a ping, pinged from the moment the window is
# mapped (run-manager fills the table as soon as the window shows, before
# its first paint may come). The breakdown: the longest while the table was
# filled and the folders made (to "made 10000"), and the longest after,
# while cases ran.
if wants sweep; then
    declare -a ping=() made=() making=() running=() cases=()
    for _ in $(seq "$runs"); do
        home
        rm -rf "$work/study"; mkdir -p "$work/study"
        printf 'write angle {{alpha}}\niterations 20 0\n' >"$work/study/wing.script"
        head -c 20000 /dev/urandom | base64 >"$work/study/mesh.dat"
        printf 'inlet 1\noutlet 0\n' >"$work/study/boundaries.txt"
        watch --quiet 600000 --slow 0 --ping-from-map -- taskset -c "$XBENCH_APP_CORES" "$build/run-manager" --sweep "$work/study/wing.script" \
            1:1:10000 4 >"$work/watch.out" &
        watcher=$!; watchers+=("$watcher")
        pid=$(watchedPid "$work/watch.out")
        for _ in $(seq 3000); do grep -q " made 10000$" "$work/watch.out" && break; sleep 0.02; done
        sleep 10
        kill "$pid" 2>/dev/null || true
        wait "$watcher" || true
        out=$(cat "$work/watch.out")
        at=$(mark "made 10000" "$out")
        ping+=("$(field longest_ping_ms "$out")")
        made+=("$at")
        slow() { sed -n 's/^mark_ms=\([0-9]*\) slow_ping_ms=\([0-9]*\)$/\1 \2/p' <<<"$out" | awk -v at="${at:-0}" -v side="$1" \
            '(side == "before") == ($1 <= at) && $2 > m { m = $2 } END { print m + 0 }'; }
        making+=("$(slow before)")
        running+=("$(slow after)")
        cases+=("$(find "$work/study" -name '*.script.log' 2>/dev/null | wc -l)")
    done
    pings+=("${ping[@]}")
    echo "| A sweep of 10,000 cases made and run, four at a time: longest the window does not answer (ms) | $(list "${ping[@]}" | spread) (folders whole $(list "${made[@]}" | spread) ms from start; cases run in the ten seconds after: $(list "${cases[@]}" | spread)) | filling the table and making the folders $(list "${making[@]}" | spread); running the cases after $(list "${running[@]}" | spread) | | ≤ 50 ms | $(verdict "$(list "${ping[@]}" | median)" 50) | \`run-manager --sweep\` (the window's sweep panel, its buttons clicked), \`xwatch --ping-from-map --slow 0\` |"
fi

# Ctrl+A, Ctrl+C over 100 MB shown in the pane, and a real paste: xclip
# reads it all; beside it xclip handing the same file to xclip.
if wants paste; then
    yes "burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ" | head -c 100M >"$work/100.log" || true
    declare -a paste=() ping=() peak=() xpaste=()
    for _ in $(seq "$runs"); do
        out=$(watch --quiet 3000 -- taskset -c "$XBENCH_APP_CORES" "$bench/logbench" select 100 view)
        paste+=("$(field paste_ms "$out")")
        ping+=("$(field longest_ping_ms "$out")")
        peak+=("$(field peak_per_log_byte "$out")")
        xclip -selection clipboard -i <"$work/100.log"
        start=$(nowMs); xclip -o -selection clipboard | wc -c >/dev/null; xpaste+=("$(($(nowMs) - start))")
    done
    pings+=("${ping[@]}")
    echo "| Paste of 100 MB into another program (ms) | | $(list "${paste[@]}" | spread); longest wait for a ping $(list "${ping[@]}" | spread) ms; peak $(list "${peak[@]}" | spread) × the log | xclip to xclip $(list "${xpaste[@]}" | spread) | ≤ 2000 ms | $(verdict "$(list "${paste[@]}" | median)" 2000) | \`logbench select 100 view\`, \`xclip -o\` |"
fi

# A 10 GB log at once, the pane alone (one run).
if wants tengb; then
    yes "burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ" | head -c 10G >"$work/10240.log" || true
    out=$(watch --quiet 5000 -- taskset -c "$XBENCH_APP_CORES" "$bench/logbench" burst-file "$work/10240.log" view)
    shown=$(($(field last_change_ms "$out") - $(mark poll "$out")))
    rss=$(field peak_rss_mb "$out")
    pings+=("$(field longest_ping_ms "$out")")
    start=$(nowMs); wc -l "$work/10240.log" >/dev/null; wc=$(($(nowMs) - start))
    met=$(awk -v s="$shown" -v r="$rss" 'BEGIN { print (s <= 8000 && r <= 100) ? "met" : "MISSED" }')
    echo "| 10 GB at once (one run): poll to last line painted | | $shown ms; longest wait for a ping $(field longest_ping_ms "$out") ms; peak $rss MB | \`wc -l\` $wc ms | ≤ 8000 ms, ≤ 100 MB | $met | \`logbench burst-file\` |"
    rm -f "$work/10240.log"
fi

[ -z "${XBENCH_SSH_ROW:-}" ] || echo "$XBENCH_SSH_ROW"

if [ ${#pings[@]} -gt 0 ]; then
    longest=$(list "${pings[@]}" | sort -g | tail -1)
    echo "| Longest wait for a ping in all the rows above (ms) | $longest | | | < 50 ms | $(verdict "$longest" 49) | every \`bench/xwatch\` above |"
fi
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
