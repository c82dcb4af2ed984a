#!/usr/bin/env bash
# Takes the manual's Linux pictures (docs/screenshot*.png, but the Windows and
# SSH ones) in a real X server, with the demo installation that scripts/run.sh
# lays out and the cases in a folder of their own, as a user's would be:
# /home/engineer/cases unless CASES names another. Each picture is taken once
# the log shows the state it is meant to show.
#
#   bash scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >/dev/null
cases=${CASES:-/home/engineer/cases}
home=$(dirname "$cases")
demo="$root/build/demo"
installation="$demo/Aerovanta 14.2"
mkdir -p "$installation" "$demo/xdg/winreg" "$cases"
cp -f "$root/build/avantix-standin" "$installation/Avantix.exe"
printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$installation" \
    > "$demo/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
cp -f "$root"/tools/demo/*.script "$cases/"

# A wing at high incidence: continuity falls, then climbs from iteration 240.
python3 - "$cases/wing-highAoA.table" <<'PY'
import math, sys
with open(sys.argv[1], 'w') as out:
    out.write("\n  iter   continuity   x-velocity   y-velocity       energy\n")
    for i in range(1, 331):
        c = 0.6 * math.exp(-i / 220) if i < 240 else 0.6 * math.exp(-240 / 220) * math.exp((i - 240) / 17)
        x = 0.12 * math.exp(-i / 300) * (1 + 0.15 * math.sin(i / 3))
        out.write("%6d   %.4e   %.4e   %.4e   %.4e\n" % (i, c, x, 0.05 * math.exp(-i / 420), 1e-3 * math.exp(-i / 500)))
PY
printf 'write Aerovanta 14.2 batch solver\nwrite Script: wing-highAoA.script\nreplay 1200 120 wing-highAoA.table\nsleep 60000\n' \
    > "$cases/wing-highAoA.script"
sed 's/^airfoil 4 80 220$/airfoil 4 245 60\nsleep 60000/' "$cases/naca0012.script" > "$cases/naca0012-deep.script"
# The demo's airfoil with its angle as a parameter, for a sweep.
mkdir -p "$cases/polar"
rm -rf "$cases/polar/naca0012.cases"
sed 's/^airfoil 4 80 220$/airfoil {{alpha}} 300 12/' "$cases/naca0012.script" > "$cases/polar/naca0012.script"

export XDG_CONFIG_DIRS="$demo/xdg" HOME="$home"
settings="$home/AppData/Local/Kelvarin/Aerovanta 2014"
mkdir -p "$settings"
manager="$root/build/cfd-script-manager"

# shot NAME SCRIPT WIDTH HEIGHT PATTERN [SETTINGS...]: runs SCRIPT in a window of
# that size, and takes the picture once its log holds PATTERN.
shot() {
    local name=$1 script=$cases/$2 width=$3 height=$4 pattern=$5
    shift 5
    rm -f "$settings/.scriptmonitor" "$script.log"
    rm -rf "$settings/.scriptmonitor-runs"
    { printf 'window=0,0,%s,%s\nwindow-side-panel=shown\n' "$width" "$height"; printf '%s\n' "$@"; } > "$settings/.scriptmonitor"
    export script pattern picture="$root/docs/$name"
    xvfb-run -a -s '-screen 0 1600x1000x24' bash -c '
        set -euo pipefail
        "'"$manager"'" "$script" &
        pid=$!
        window=$(xdotool search --sync --name "^CFD Script Manager$" | head -1)
        xdotool windowfocus --sync "$window"
        xdotool key F5
        for _ in $(seq 3000); do grep -q -- "$pattern" "$script.log" 2>/dev/null && break; sleep 0.1; done
        grep -q -- "$pattern" "$script.log" || { echo "$script.log never showed $pattern" >&2; kill "$pid"; exit 1; }
        sleep 2.5 # a poll, the plot and a paint
        import -window "$window" "$picture"
        kill "$pid"; wait "$pid" || true
    '
    echo "docs/$name"
}

shot screenshot.png naca0012.script 1040 358 '^    32 '
shot screenshot-monitor.png naca0012.script 1040 358 'naca0012-final.dat'
shot screenshot-target.png naca0012-deep.script 1150 640 '^   245 ' \
    "target.$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$cases/naca0012-deep.script")=1e-12"
shot screenshot-diverging.png wing-highAoA.script 1280 640 '^   330 '
shot screenshot-monitors.png cylinder.script 1280 760 'End of run'

# The list of runs: a mesh study run at once, the coarse and medium meshes
# done and ticked for comparison, the fine one still running and shown.
# Each mesh its own residual history: the coarse one levels off high, the
# fine one goes deepest.
python3 - "$cases" <<'PY'
import math, sys
for name, count, floor, rate in (("coarse", 160, 2e-5, 70), ("medium", 240, 3e-8, 55), ("fine", 400, 1e-11, 45)):
    with open("%s/naca0012-%s.table" % (sys.argv[1], name), "w") as out:
        out.write("\n  iter   continuity   x-velocity   y-velocity        k        omega\n")
        for i in range(1, count + 1):
            r = [max(floor * f, s * math.exp(-i / (rate * g))) * (1 + 0.1 * math.sin(i / 4 + f))
                 for s, f, g in ((1.0, 1.0, 1.0), (0.03, 0.6, 1.2), (0.02, 0.8, 1.1), (0.05, 0.4, 0.9), (0.1, 1.5, 1.3))]
            out.write("%6d   " % i + "   ".join("%.4e" % v for v in r) + "\n")
PY
for mesh in coarse:40 medium:40 fine:60; do
    IFS=: read -r name ms <<<"$mesh"
    printf 'write Aerovanta 14.2 batch solver\nwrite Script: naca0012-%s.script\nreplay 80 %s naca0012-%s.table\n' \
        "$name" "$ms" "$name" > "$cases/naca0012-$name.script"
    [ "$name" != fine ] || printf 'sleep 60000\n' >> "$cases/naca0012-$name.script"
    rm -f "$cases/naca0012-$name.script.log"
done
rm -f "$settings/.scriptmonitor"
rm -rf "$settings/.scriptmonitor-runs"
printf 'window=0,0,1150,640\nwindow-side-panel=shown\n' > "$settings/.scriptmonitor"
export cases picture="$root/docs/screenshot-runs.png"
xvfb-run -a -s '-screen 0 1600x1000x24' bash -c '
    set -euo pipefail
    "'"$root/build/run-manager"'" "$cases/naca0012-coarse.script" "$cases/naca0012-medium.script" "$cases/naca0012-fine.script" &
    pid=$!
    window=$(xdotool search --sync --name "^CFD Script Manager$" | head -1)
    for _ in $(seq 900); do grep -q "^   240 " "$cases/naca0012-medium.script.log" 2>/dev/null && break; sleep 0.1; done
    sleep 2 # the list has their ends
    # Tick the two done (rows two and three, newest first): the boxes at the rows starts.
    xdotool mousemove --window "$window" 15 97 click 1
    xdotool mousemove --window "$window" 15 117 click 1
    for _ in $(seq 900); do grep -q "^   330 " "$cases/naca0012-fine.script.log" 2>/dev/null && break; sleep 0.1; done
    sleep 2.5
    import -window "$window" "$picture"
    kill "$pid"; wait "$pid" || true
'
echo "docs/screenshot-runs.png"

# A sweep: seven angles of the airfoil, the table filled from a range; then
# made and run two at a time, pictured once every case has ended.
sweepShot() { # NAME AT-ONCE PATTERN-FILE
    rm -f "$settings/.scriptmonitor"
    rm -rf "$settings/.scriptmonitor-runs" "$cases/polar/naca0012.cases"
    printf 'window=0,0,1150,800\n' > "$settings/.scriptmonitor"
    export picture="$root/docs/$1" atOnce=$2
    xvfb-run -a -s '-screen 0 1600x1000x24' bash -c '
        set -euo pipefail
        "'"$root/build/run-manager"'" --sweep "'"$cases"'/polar/naca0012.script" -2:3:16 "$atOnce" >"$picture.out" &
        pid=$!
        window=$(xdotool search --sync --name "^CFD Script Manager$" | head -1)
        if [ "$atOnce" = 0 ]; then sleep 2; else
            for _ in $(seq 1200); do grep -q "^ended" "$picture.out" && break; sleep 0.1; done
            grep -q "^ended" "$picture.out" || { echo "the sweep never ended" >&2; kill "$pid"; exit 1; }
            sleep 1.5 # the chart and a paint
        fi
        import -window "$window" "$picture"
        kill "$pid"; wait "$pid" || true
        rm -f "$picture.out"
    '
    echo "docs/$1"
}
sweepShot screenshot-sweep.png 0
sweepShot screenshot-sweep-results.png 2

# The window as a user meets it, under a window manager: at its first size,
# then maximised, with a sweep of the airfoil run two at a time, its cases in
# the list and the case shown plotted. Each picture is taken once the sweep
# has ended and the window has drawn its new size.
bash "$root/scripts/install-packages.sh" openbox wmctrl
rm -f "$settings/.scriptmonitor"
rm -rf "$settings/.scriptmonitor-runs" "$cases/polar/naca0012.cases"
export first="$root/docs/screenshot-first-size.png" maximised="$root/docs/screenshot-maximised.png"
xvfb-run -a -s '-screen 0 1920x1080x24' bash -c '
    set -euo pipefail
    openbox >/dev/null 2>&1 &
    wm=$!
    "'"$root/build/run-manager"'" --sweep "'"$cases"'/polar/naca0012.script" -2:3:16 2 >"$first.out" &
    pid=$!
    window=$(xdotool search --sync --name "^CFD Script Manager$" | head -1)
    for _ in $(seq 1200); do grep -q "^ended" "$first.out" && break; sleep 0.1; done
    grep -q "^ended" "$first.out" || { echo "the sweep never ended" >&2; kill "$pid" "$wm"; exit 1; }
    # The first case shown, from the list (the filter field, then Down): its log and plot.
    xdotool mousemove --window "$window" 200 31 click 1
    xdotool key Down
    for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --name "^Residuals$" | wc -l)" -ge 0 ] && break; sleep 0.1; done
    sleep 2.5 # the log read, the plot drawn, the window grown for it
    import -frame -window "$window" "$first"
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
    for _ in $(seq 100); do [ "$(xdotool getwindowgeometry "$window" | grep -c "Geometry: 19")" = 1 ] && break; sleep 0.1; done
    sleep 1.5 # laid out and painted at its new size
    import -window root "$maximised"
    kill "$pid"; wait "$pid" || true
    kill "$wm"; wait "$wm" || true
    rm -f "$first.out"
'
echo "docs/screenshot-first-size.png docs/screenshot-maximised.png"
