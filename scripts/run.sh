#!/usr/bin/env bash
# Sets up and builds as needed, lays out a demo installation of the product in
# build/demo (the stand-in solver as Avantix.exe, registered in a private
# registry file, a sample script beside it, and a home folder whose settings
# directory keeps the chosen editor between starts) and starts the manager on it.
# Without a display it runs the window under Xvfb, runs the sample script,
# and saves a screenshot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

demo="$root/build/demo"
installation="$demo/Aerovanta 14.2"
mkdir -p "$installation" "$demo/xdg/winreg" "$demo/scripts" "$demo/home/AppData/Local/Kelvarin/Aerovanta 2014"
cp -f "$root/build/avantix-standin" "$installation/Avantix.exe"
printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$installation" \
    > "$demo/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
cp -n "$root"/tools/demo/*.script "$demo/scripts/" # keep the user's edits
sample="$demo/scripts/naca0012.script"

export XDG_CONFIG_DIRS="$demo/xdg" HOME="$demo/home"
manager="$root/build/cfd-script-manager"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Sample script: $sample"
    exec "$manager"
fi

screenshot="$demo/screenshot.png"
export manager sample screenshot
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -euo pipefail
    "$manager" &
    pid=$!
    window=$(xdotool search --sync --name "^CFD Script Manager$" | head -1)
    sleep 1
    xdotool windowfocus --sync "$window"
    xdotool type --delay 5 "$sample"
    xdotool key Tab Tab Tab space   # path field -> Browse -> Edit -> Run
    sleep 8
    import -window "$window" "$screenshot"
    kill "$pid"
    wait "$pid" || true
'
echo "No display: ran the sample script under Xvfb. Screenshot: $screenshot"
