#!/usr/bin/env bash
# Sweeps measured where the user waits: the manager in a real X window (Xvfb,
# the xcb platform), watched from outside (bench/xwatch; its CPU from /proc),
# each figure min / median / max of RUNS runs (3 unless set):
#   - 1,000 cases of a small template (a script and two small files) made
#     from the panel: process start to "made" (the folders whole), beside a
#     shell loop of mkdir, cp and sed doing the same; the longest time the
#     window did not answer while the folders were made, the table filled
#     and the first cases ran;
#   - the same 1,000 cases, two at a time, each waiting in its solver: the
#     manager's share of one core over 10 s, against one run alone.
# About three minutes; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    bash "$root/scripts/setup.sh" >/dev/null
    cmake --build "$root/build" --target cfd-script-manager run-manager xwatch avantix-standin >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi

export QT_QPA_PLATFORM=xcb
build=$root/build
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; pkill -f "$work" 2>/dev/null || true; rm -rf "$work"' EXIT

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
cpuOver() { local a b; a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1"); awk -v a="$a" -v b="$b" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }'; }
ms() { date +%s%3N; }

home() {
    rm -rf "$work/home" "$work/xdg" "$work/study"
    mkdir -p "$work/home/AppData/Local/Kelvarin/Aerovanta 2014" "$work/xdg/winreg" "$work/solver" "$work/study"
    cp -f "$build/avantix-standin" "$work/solver/Avantix.exe"
    printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$work/solver" >"$work/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
    export HOME=$work/home XDG_CONFIG_DIRS=$work/xdg
    printf 'write angle {{alpha}}\n%s\n' "$1" >"$work/study/wing.script"
    head -c 20000 /dev/urandom | base64 >"$work/study/mesh.dat"
    printf 'inlet 1\noutlet 0\n' >"$work/study/boundaries.txt"
}

echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); Xvfb, xcb"
echo
echo "| Measured | Figure (min / median / max of $runs) | Peer, same runs | Goal |"
echo "|---|---|---|---|"

made=() ping=() peer=() cpu=() alone=()
for _ in $(seq "$runs"); do
    # Peer: the same folders by a shell loop.
    home 'sleep 600000'
    start=$(ms)
    for i in $(seq 1000); do
        d=$work/study/peer.cases/alpha_$i
        mkdir -p "$d"
        cp "$work/study/mesh.dat" "$work/study/boundaries.txt" "$d/"
        sed "s/{{alpha}}/$i/g" "$work/study/wing.script" >"$d/wing.script"
    done
    peer+=("$(( $(ms) - start ))")

    home 'sleep 600000'
    "$build/bench/xwatch" --quiet 2000 -- "$build/run-manager" --sweep "$work/study/wing.script" 1:1:1000 2 >"$work/watch.out" 2>/dev/null &
    watcher=$!
    pid=""
    for _ in $(seq 100); do pid=$(pgrep -n -f "$build/run-manager --sweep" || true); [ -n "$pid" ] && break; sleep 0.05; done
    for _ in $(seq 200); do grep -q "made 1000" "$work/watch.out" && break; sleep 0.05; done
    sleep 5
    cpu+=("$(cpuOver "$pid" 10)")
    kill "$pid" 2>/dev/null || true
    wait "$watcher" || true
    made+=("$(sed -n 's/^mark_ms=\([0-9]*\) made 1000$/\1/p' "$work/watch.out")")
    ping+=("$(field longest_ping_ms "$(cat "$work/watch.out")")")

    # One run alone, waiting in its solver as each case does.
    home 'sleep 600000'
    "$build/run-manager" "$work/study/wing.script" >/dev/null 2>&1 &
    single=$!
    sleep 5
    alone+=("$(cpuOver "$single" 10)")
    kill "$single" 2>/dev/null || true
    wait "$single" 2>/dev/null || true
done
echo "| 1,000 cases made from the panel: process start to the folders whole | $(printf '%s\n' "${made[@]}" | spread) ms | shell loop (mkdir, cp, sed): $(printf '%s\n' "${peer[@]}" | spread) ms | ≤ 2 s |"
echo "| Longest the window did not answer (making, table, runs list, two cases starting) | $(printf '%s\n' "${ping[@]}" | spread) ms | | < 50 ms |"
echo "| Manager's CPU, two cases running and 998 waiting | $(printf '%s\n' "${cpu[@]}" | spread) % of one core | one run alone: $(printf '%s\n' "${alone[@]}" | spread) % | waiting cases cost nothing |"
