#!/usr/bin/env bash
# The list of runs measured where the user waits: in a real X window (Xvfb,
# the xcb platform), from outside the process (bench/xwatch; the manager's
# CPU from /proc), each figure min / median / max of RUNS runs (3 unless set):
#   - one run, then 20 at once, each log growing about 100 KB/s for 30 s: the
#     manager's share of one core over 20 s of it, the longest time its window
#     did not answer (_NET_WM_PING), its peak resident memory; tail -F on the
#     same 20 logs beside it;
#   - a start with 200 past runs in the book: process start to first paint,
#     and first paint to the last change (the list and the run shown painted);
#   - a start on a script whose past run left a 100 MB log: first paint to its
#     last screen painted; glogg opening the same log beside it.
# About eight minutes; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    bash "$root/scripts/setup.sh" >/dev/null
    cmake --build "$root/build" --target cfd-script-manager run-manager xwatch pastruns avantix-standin >/dev/null
    command -v glogg >/dev/null || bash "$root/scripts/install-packages.sh" glogg >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi

export QT_QPA_PLATFORM=xcb
build=$root/build
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
# Percent of one core a process used over seconds, from now.
cpuOver() { local a b; a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1"); awk -v a="$a" -v b="$b" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }'; }

# The path field's cursor blinks while it has the keyboard, so a window never
# stays still: once it shows, Tab hands the keyboard to Browse.
calm() { (w=$(timeout 20 xdotool search --sync --onlyvisible --name '^CFD Script Manager$' | head -1) && xdotool key --window "$w" Tab) >/dev/null 2>&1 & }

# A home with a solver installed, as the demo has it.
home() {
    rm -rf "$work/home" "$work/xdg"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/xdg/winreg" "$work/solver"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
    export HOME=$work/home XDG_CONFIG_DIRS=$work/xdg
}

# A solver log of about 3.2 MB (a real OpenFOAM run's, again and again), replayed at 100 KB/s.
for _ in $(seq 11); do cat "$root/tests/monitor/logs/openfoam-simple-converged.log"; done >"$work/residuals.log"
mkdir -p "$work/cases"
for i in $(seq 20); do printf 'replay 10240 100 %s\n' "$work/residuals.log" >"$work/cases/case$i.script"; done

echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); Xvfb, xcb"
echo
echo "| Measured | Figure (min / median / max of $runs) | Goal |"
echo "|---|---|---|"

# Runs followed at once: the manager's CPU over seconds 8 to 28, its stalls and memory.
follow() {
    local count=$1 cpu=() ping=() rss=() tailcpu=() scripts=()
    for i in $(seq "$count"); do scripts+=("$work/cases/case$i.script"); done
    for _ in $(seq "$runs"); do
        home
        "$build/bench/xwatch" --quiet 3000 -- "$build/run-manager" "${scripts[@]}" >"$work/watch.out" 2>/dev/null &
        local watcher=$! pid=""
        for _ in $(seq 50); do pid=$(pgrep -n -f "$build/run-manager" || true); [ -n "$pid" ] && break; sleep 0.1; done
        sleep 8
        cpu+=("$(cpuOver "$pid" 20)")
        sleep 8 # the runs end; the window stays until told
        kill "$pid" 2>/dev/null || true
        wait "$watcher" || true
        ping+=("$(field longest_ping_ms "$(cat "$work/watch.out")")")
        rss+=("$(field peak_rss_mb "$(cat "$work/watch.out")")")
    done
    echo "| $count run(s) followed, each log +100 KB/s: manager's CPU | $(printf '%s\n' "${cpu[@]}" | spread) % of one core | 20 runs: ≤ one run's + 5 % |"
    echo "| $count run(s): longest the window did not answer | $(printf '%s\n' "${ping[@]}" | spread) ms | < 50 ms |"
    echo "| $count run(s): peak resident memory | $(printf '%s\n' "${rss[@]}" | spread) MB | 20 runs: ≤ one run's + 20 MB |"
    if [ "$count" -gt 1 ]; then
        for _ in $(seq "$runs"); do
            # The stand-in writes its log beside its script, as under the manager.
            for i in $(seq "$count"); do "$build/avantix-standin" -script "$work/cases/case$i.script" -nolog >/dev/null 2>&1 & done
            sleep 1
            tail -q -F "$work"/cases/case*.script.log >/dev/null 2>&1 &
            local tailer=$!
            sleep 7
            tailcpu+=("$(cpuOver "$tailer" 20)")
            kill "$tailer" 2>/dev/null || true
            wait 2>/dev/null || true
        done
        echo "| Peer: tail -F on the same $count logs | $(printf '%s\n' "${tailcpu[@]}" | spread) % of one core | |"
    fi
}
follow 1
follow 20

# 200 past runs in the book, the window started without a script.
paint=() settle=()
for _ in $(seq "$runs"); do
    home
    : >"$work/cases/past.script"
    printf 'iter p\n1 1\n' >"$work/cases/past.script.log"
    "$build/bench/pastruns" 200 "$work/cases/past.script"
    calm
    out=$("$build/bench/xwatch" --quiet 1500 -- "$build/cfd-script-manager" 2>/dev/null || true)
    paint+=("$(field first_paint_ms "$out")")
    settle+=("$(awk -v a="$(field first_paint_ms "$out")" -v b="$(field last_change_ms "$out")" 'BEGIN { print b - a }')")
done
echo "| 200 past runs: process start to first paint | $(printf '%s\n' "${paint[@]}" | spread) ms | |"
echo "| 200 past runs: first paint to the last change (the list painted) | $(printf '%s\n' "${settle[@]}" | spread) ms | ≤ 100 ms |"

# A past run with a 100 MB log, shown at start.
yes "Time = 1  smoothSolver:  Solving for Ux, Initial residual = 0.001, Final residual = 1e-06, No Iterations 3" | head -c 100M >"$work/cases/big.script.log" || true
: >"$work/cases/big.script"
shown=() glogg=()
for _ in $(seq "$runs"); do
    home
    "$build/bench/pastruns" 1 "$work/cases/big.script"
    calm
    out=$("$build/bench/xwatch" --quiet 1500 -- "$build/cfd-script-manager" "$work/cases/big.script" 2>/dev/null || true)
    shown+=("$(awk -v a="$(field first_paint_ms "$out")" -v b="$(field last_change_ms "$out")" 'BEGIN { print b - a }')")
    out=$("$build/bench/xwatch" --quiet 1500 -- glogg "$work/cases/big.script.log" 2>/dev/null || true)
    glogg+=("$(awk -v a="$(field first_paint_ms "$out")" -v b="$(field last_change_ms "$out")" 'BEGIN { print b - a }')")
done
echo "| Past run with a 100 MB log: first paint to its last screen | $(printf '%s\n' "${shown[@]}" | spread) ms | ≤ 500 ms |"
echo "| Peer: glogg on the same log, first paint to the last change | $(printf '%s\n' "${glogg[@]}" | spread) ms | |"
