#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine on a real X server (run
# under xvfb-run): the installer installs silently with a Start-menu entry,
# the installed program reports a missing registry key on standard output,
# finds the solver through the registry's 32-bit view, runs a script with the
# log shown live in its pane, keeps its settings with the Linux build's exact
# bytes, opens the editor through cmd.exe, ends a solver that still runs when
# its window closes; the uninstaller removes it.
#
#   installed-program.sh <installer.exe> <avantix-standin.exe> <recording-editor.exe> <artifacts folder>
set -euo pipefail
installer=$1 standin=$2 editor=$3 artifacts=$4
wine=/usr/lib/wine/wine64 # the /usr/bin/wine wrapper fails for 64-bit programs when wine32 is installed too
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

work=$(mktemp -d)
manager=
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
mkdir -p "$artifacts"
failed=0
check() { if "$@"; then echo "ok: $*"; else echo "FAIL: $*"; failed=1; fi; }
drive=$WINEPREFIX/drive_c
"$wine" wineboot -i >/dev/null 2>&1

# Waits up to 30 s for a command to succeed.
waitFor() { for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done; return 1; }
# The fields a helper recorded (each ended by a zero byte), one per line.
fields() { if [ -f "$1" ]; then tr '\0' '\n' <"$1"; fi; }
# Whether a helper's record, its fields joined with '|', is as expected.
recorded() { [ "$(fields "$1" | tr '\n' '|')" = "$2" ]; }
startManager() {
    "$wine" 'C:\CFD\cfd-script-manager.exe' >"$work/stdout" 2>/dev/null &
    manager=$!
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --name '^CFD Script Manager$' 2>/dev/null | tail -1) || true
        if [ -n "$window" ] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null; then
            sleep 0.5
            return 0
        fi
        sleep 0.3
    done
    echo "FAIL: no window"
    return 1
}
stopManager() { # closes the window with Alt+F4, or presses Exit (given "exit")
    if [ "${1:-}" = exit ]; then
        xdotool mousemove --window "$window" 552 337 click 1 # the Exit button, bottom right
    else
        timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
        xdotool key alt+F4
    fi
    if ! waitFor bash -c "! kill -0 $manager 2>/dev/null"; then
        echo "FAIL: the window did not close"
        failed=1
        kill "$manager"
    fi
    wait "$manager" || true
    manager=
}
typeScript() { # path field focused at start: type, then Tab to the button given
    xdotool type --delay 20 "$1"
    shift
    xdotool key "$@"
}
pane() { # click into the pane, copy all of it
    xdotool mousemove --window "$window" 300 200 click 1
    xdotool key ctrl+a ctrl+c
    sleep 0.5
    xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true
}

echo "== installer"
[ -f "$installer" ] || { echo "FAIL: no installer at $installer (made by cpack)"; exit 1; }
"$wine" "$installer" /S '/D=C:\CFD' >/dev/null 2>&1
check test -f "$drive/CFD/cfd-script-manager.exe"
check test -f "$drive/CFD/Qt6Widgets.dll"
check test -f "$drive/CFD/platforms/qwindows.dll"
check test -f "$drive/CFD/libstdc++-6.dll"
check test -f "$drive/CFD/Uninstall.exe"
check test -n "$(find "$drive" -name 'CFD Script Manager.lnk' -path '*Start Menu*')"

echo "== without the registry key"
settings="$drive/users/$(id -un)/AppData/Local/Kelvarin/Aerovanta 2014"
mkdir -p "$settings" # the manager never creates it
startManager
import -window root "$artifacts/wine-no-key.png"
stopManager
check grep -qs 'RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: 2: ' "$work/stdout"
printf '<options>\n <editor exe="notepad"/>\n</options>\n' >"$work/expected-settings"
check cmp "$settings/.scripteditor" "$work/expected-settings"

echo "== a run"
mkdir -p "$drive/Aerovanta 14.2" "$drive/scripts" "$drive/Tools"
cp "$standin" "$drive/Aerovanta 14.2/Avantix.exe"
"$wine" reg add 'HKLM\SOFTWARE\Kelvarin\Aerovanta\14.2' /v InstallationDirectory /d 'C:\Aerovanta 14.2' \
    /reg:32 /f >/dev/null 2>&1
script='C:\scripts\wing & case.script'
printf 'write Aerovanta stand-in under Wine\r\nsleep 2500\r\niterations 12 100\r\nwrite residuals converged\r\n' >"$drive/scripts/wing & case.script"
export AVANTIX_STANDIN_RECORD='C:\solver-record' RECORDING_EDITOR_LOG='C:\editor-record'
startManager
typeScript "$script" Tab Tab Tab space # path -> Browse -> Edit -> Run
import -window root "$artifacts/wine-started.png"
check waitFor grep -qs 'residuals converged' "$drive/scripts/wing & case.script.log"
sleep 2 # a poll or two
text=$(pane)
check test "$(fields "$drive/solver-record" | tail -3 | tr '\n' '|')" = "-script|$script|-nolog|"
check grep -qs '^Aerovanta stand-in under Wine$' <<<"$text"
check grep -qs '^residuals converged$' <<<"$text"
check grep -qsE '^ +12 +[0-9.e+-]+' <<<"$text"
# The residual plot opened beside the pane: the window grew to make room.
width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
check test "${width:-0}" -gt 800
import -window root "$artifacts/wine-run.png"
stopManager

echo "== settings read back, Edit through cmd.exe"
cp "$editor" "$drive/Tools/ed & co.exe"
printf '<options>\n <editor exe="C:\\Tools\\ed &amp; co.exe"/>\n</options>\n' >"$settings/.scripteditor"
startManager
typeScript "$script" Tab Tab space # path -> Browse -> Edit
check waitFor recorded "$drive/editor-record" "$script|exited|"
stopManager exit # the editor's console window took the keyboard

echo "== Edit with notepad"
printf '<options>\n <editor exe="notepad"/>\n</options>\n' >"$settings/.scripteditor"
startManager
typeScript "$script" Tab Tab space
notepadOnScript() { pgrep -f 'notepad.exe.*wing & case.script' >/dev/null; }
check waitFor notepadOnScript
pkill -f 'notepad.exe' || true
stopManager exit

echo "== closing the window ends a running solver"
printf 'write running\r\nhang\r\n' >"$drive/scripts/wing & case.script"
rm -f "$drive/solver-record"
startManager
typeScript "$script" Tab Tab Tab space
check waitFor grep -qs running "$drive/scripts/wing & case.script.log"
# The Windows solver of this prefix only (its path is a Windows path).
solverRunning() { pgrep -f '[A]erovanta 14\.2\\Avantix\.exe' >/dev/null; }
check solverRunning
stopManager
check waitFor bash -c "! pgrep -f '[A]erovanta 14\\.2\\\\Avantix\\.exe' >/dev/null"

echo "== uninstaller"
"$wine" 'C:\CFD\Uninstall.exe' /S '_?=C:\CFD' >/dev/null 2>&1
check test ! -e "$drive/CFD/cfd-script-manager.exe"
check test -z "$(find "$drive" -name 'CFD Script Manager.lnk')"
exit $failed
