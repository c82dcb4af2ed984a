#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine on a real X server (run
# under xvfb-run): the installer installs silently with a Start-menu entry,
# the installed program reports a missing registry key on standard output,
# finds the solver through the registry's 32-bit view, runs a script with the
# log shown live in its pane, keeps its settings with the Linux build's exact
# bytes, opens the editor through cmd.exe, ends a solver that still runs when
# its window closes; the uninstaller removes it.
#
#   installed-program.sh <installer.exe> <avantix-standin.exe> <recording-editor.exe> <artifacts folder> <version>
set -euo pipefail
installer=$1 standin=$2 editor=$3 artifacts=$4 version=$5
wine=/usr/lib/wine/wine64 # the /usr/bin/wine wrapper fails for 64-bit programs when wine32 is installed too
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

work=$(mktemp -d)
manager=
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null
    # The server may still be writing the prefix as it goes: waited for first.
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$work/prefix timeout 30 wineserver -w 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine hands Windows programs QT_ variables only from WINEQT_ ones: the
# manager makes its own choice unless a case below names one as a user would.
unset WINEQT_QPA_PLATFORM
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
startManager() { # starts the manager, or waits for one started already (given "attach")
    # The runs of the steps before are not kept: a window with none lays out as
    # the pictures below expect (a list of past runs would stand above the path).
    rm -rf "$settings/.scriptmonitor-runs"
    if [ "${1:-}" != attach ]; then
        "$wine" 'C:\CFD\cfd-script-manager.exe' >"$work/stdout" 2>/dev/null &
        manager=$!
    fi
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
# The question asked before the window goes while a run goes: a second
# window of the same title.
questionShown() { [ "$(xdotool search --onlyvisible --name '^CFD Script Manager$' 2>/dev/null | wc -l)" -ge 2 ]; }
stopManager() { # closes the window with Alt+F4, or asks it to close as Windows does (given "ask");
                # given "running", a run goes: the question is answered "Stop it and quit"
    if [ "${1:-}" = ask ]; then
        "$wine" taskkill /im cfd-script-manager.exe >/dev/null 2>&1 || true # WM_CLOSE, not a kill
    else
        timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
        xdotool key alt+F4
        if [ "${1:-}" = running ]; then
            check waitFor questionShown
            xdotool key alt+s
        fi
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
# The window as it is now, saved as artifacts/<name>.png.
shot() { import -window "$window" "$artifacts/$1.png"; }
# Dark pixels (text) in a region of a picture: x y width height, in the
# window's pixels at 96 dpi, scaled by $scale.
scale=1
ink() {
    local box
    box=$(awk -v s="$scale" -v x="$2" -v y="$3" -v w="$4" -v h="$5" \
        'BEGIN { printf "%dx%d+%d+%d", w * s, h * s, x * s, y * s }')
    convert "$1" +repage -crop "$box" +repage -colorspace gray -threshold 45% -format '%[fx:round(w*h*(1-mean))]' info:
}
# The typed text shows in the path field (not only in the field's memory).
pathFieldShowsText() { [ "$(ink "$1" 102 12 290 15)" -ge 40 ]; }
# Run shows its green: the average of a strip inside it is clearly green.
runIsGreen() {
    local box rgb
    box=$(awk -v s="$scale" 'BEGIN { printf "%dx%d+%d+%d", 120 * s, 4 * s, 30 * s, 40 * s }')
    rgb=$(convert "$1" +repage -crop "$box" +repage -scale 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
    read -r r g b <<<"$rgb"
    [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 20)) ]
}
# The window saved as artifacts/<name>.png, if it shows text in the path
# field: typed keys reach the window a moment after xdotool sends them, so a
# picture of what was typed is taken with waitFor.
shotShowsPath() { shot "$1" && pathFieldShowsText "$artifacts/$1.png"; }
regQuery() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r' || true; }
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
check test -f "$drive/CFD/licenses/cfd-script-manager-GPL.txt"
# The installer's keys as reg reads them, waited for: the server may not have
# every key in view the moment the installer's process ends.
versionNamed() { grep -qE "DisplayVersion +REG_SZ +$version\$" <<<"$(regQuery 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s)"; }
offeredForScripts() { grep -q 'CFDScriptManager.script' <<<"$(regQuery 'HKCR\.script\OpenWithProgids')"; }
openCommand() { grep -qF '"C:\CFD\cfd-script-manager.exe" "%1"' <<<"$(regQuery 'HKCR\CFDScriptManager.script\shell\open\command' /ve)"; }
typesSupported() { grep -qF '.script' <<<"$(regQuery 'HKCR\Applications\cfd-script-manager.exe\SupportedTypes')"; }
# "Apps & features" names the project's version.
check waitFor versionNamed
# "Open with" for .script files, beside whatever opens them; .py untouched.
check waitFor offeredForScripts
check waitFor openCommand
check waitFor typesSupported
check test -z "$(regQuery 'HKCR\.script' /ve | grep -i cfd)"
check test -z "$(regQuery 'HKCR\.py' /s | grep -i cfd)"

echo "== without the registry key"
settings="$drive/users/$(id -un)/AppData/Local/Kelvarin/Aerovanta 2014"
mkdir -p "$settings" # the manager never creates it
startManager
import -window root "$artifacts/wine-no-key.png"
# The Options dialog's editor field shows what is typed into it; Escape
# leaves the settings as they were.
xdotool mousemove --window "$window" 471 337 click 1 # Options, at the window's first size
options=
for _ in $(seq 50); do
    options=$(xdotool search --onlyvisible --name '^Options$' 2>/dev/null | tail -1) && [ -n "$options" ] && break
    sleep 0.2
done
check test -n "$options"
if [ -n "$options" ]; then
    timeout 5 xdotool windowfocus --sync "$options" 2>/dev/null || true
    import -window "$options" "$work/options-before.png"
    xdotool key ctrl+a
    xdotool type --delay 10 'C:\Tools\An Editor With A Long Name\editor.exe'
    sleep 0.5
    import -window "$options" "$artifacts/wine-options.png"
    before=$(convert "$work/options-before.png" -colorspace gray -threshold 45% -format '%[fx:round(w*h*(1-mean))]' info:)
    after=$(convert "$artifacts/wine-options.png" -colorspace gray -threshold 45% -format '%[fx:round(w*h*(1-mean))]' info:)
    check test "$after" -ge $((before + 150)) # the typed text's ink
    xdotool key Escape
    sleep 0.5
fi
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
printf 'environment QT_QPA_PLATFORM\r\nwrite Aerovanta stand-in under Wine\r\nsleep 2500\r\niterations 12 100\r\nwrite residuals converged\r\n' \
    >"$drive/scripts/wing & case.script"
export AVANTIX_STANDIN_RECORD='C:\solver-record' RECORDING_EDITOR_LOG='C:\editor-record'
startManager
xdotool type --delay 20 "$script"
# The path and Run judged before Run has the keyboard or is pressed, as at
# 150 % and 200 %: a picture taken as the run begins shows whatever the
# window has got to by then (keys still arriving, Stop coming in below Run).
check waitFor shotShowsPath wine-typed
check runIsGreen "$artifacts/wine-typed.png"
xdotool key Tab Tab Tab space # path -> Browse -> Edit -> Run
check waitFor grep -qs '^Aerovanta stand-in under Wine$' "$drive/scripts/wing & case.script.log"
import -window root "$artifacts/wine-started.png"
check waitFor grep -qs 'residuals converged' "$drive/scripts/wing & case.script.log"
# What the manager chose for its own drawing stays its own.
check grep -qsx 'QT_QPA_PLATFORM is not set' "$drive/scripts/wing & case.script.log"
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
export RECORDING_EDITOR_ENVIRONMENT=QT_QPA_PLATFORM
startManager
typeScript "$script" Tab Tab space # path -> Browse -> Edit
check waitFor recorded "$drive/editor-record" "$script|QT_QPA_PLATFORM is not set|exited|"
stopManager ask # the editor's console window took the keyboard
# A platform the user names reaches the editor as the user named it.
rm -f "$drive/editor-record"
WINEQT_QPA_PLATFORM=windows startManager
typeScript "$script" Tab Tab space
check waitFor recorded "$drive/editor-record" "$script|QT_QPA_PLATFORM=windows|exited|"
stopManager ask

echo "== Edit with notepad"
printf '<options>\n <editor exe="notepad"/>\n</options>\n' >"$settings/.scripteditor"
startManager
typeScript "$script" Tab Tab space
notepadOnScript() { pgrep -f 'notepad.exe.*wing & case.script' >/dev/null; }
check waitFor notepadOnScript
pkill -f 'notepad.exe' || true
stopManager ask

echo "== opened with a script, as Explorer's \"Open with\" opens it"
# The registered command, its %1 the script.
command=$(regQuery 'HKCR\CFDScriptManager.script\shell\open\command' /ve | sed -n 's/.*REG_SZ *//p')
check test "$command" = '"C:\CFD\cfd-script-manager.exe" "%1"'
"$wine" 'C:\CFD\cfd-script-manager.exe' "$script" >"$work/stdout" 2>/dev/null &
manager=$!
startManager attach
xdotool key ctrl+c # the field has the keyboard, its text selected
sleep 0.5
check test "$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')" = "$script"
xdotool key End # unselected, dark on light
sleep 0.3
shot wine-opened-with
check pathFieldShowsText "$artifacts/wine-opened-with.png"
stopManager

echo "== 150 % and 200 % display scaling"
for dpi in 144 192; do
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    rm -f "$settings/.scriptmonitor" # the window's first size, to compare
    startManager
    scale=$(awk -v d=$dpi 'BEGIN { print d / 96 }')
    xdotool type --delay 20 "$script"
    check waitFor shotShowsPath "wine-dpi$dpi"
    width=$(identify -format '%w' "$artifacts/wine-dpi$dpi.png")
    check test "$width" -ge "$(awk -v s="$scale" 'BEGIN { printf "%d", 580 * s }')" # laid out at the larger size
    check runIsGreen "$artifacts/wine-dpi$dpi.png"
    stopManager
done
"$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
scale=1

echo "== a run that diverges: the alarm above the pane"
# Falls for 240 iterations, then climbs two and a half decades per hundred.
awk 'BEGIN { print "  iter  continuity  x-velocity";
             for (i = 1; i <= 330; i++) {
                 p = i < 240 ? 10 ^ (-2.0 * i / 1000 - 0.2) : 10 ^ (-0.68 + 25.0 * (i - 240) / 1000);
                 printf "%6d  %.4e  %.4e\r\n", i, p, 10 ^ (-1 - 1.2 * i / 1000) } }' >"$drive/scripts/diverging.log"
printf 'replay 4000 100 diverging.log\r\nhang\r\n' >"$drive/scripts/wing & case.script" # beside the script
startManager
typeScript "$script" Tab Tab Tab space
check waitFor grep -qs '^ *330 ' "$drive/scripts/wing & case.script.log"
sleep 2 # the next poll, and the verdicts
shot wine-diverging
# The bar's amber, across the window above the pane.
amber=$(convert "$artifacts/wine-diverging.png" +repage -fill black +opaque 'rgb(253,236,200)' -fill white -opaque 'rgb(253,236,200)' \
    -format '%[fx:round(w*h*mean)]' info:)
check test "$amber" -ge 5000
stopManager running

echo "== an unsteady run: lift and drag on the monitors' plot"
printf 'unsteady 900 2\r\nhang\r\n' >"$drive/scripts/wing & case.script"
startManager
typeScript "$script" Tab Tab Tab space
check waitFor grep -qs '^Time = 18.000' "$drive/scripts/wing & case.script.log"
sleep 2 # the next poll, and the plot's redraw
shot wine-monitors
# The lift's brown below the residuals, with its band (lines one pixel wide
# are smoothed into the background: colours near it count).
lift=$(convert "$artifacts/wine-monitors.png" +repage -fuzz 10% -fill black +opaque 'rgb(140,86,75)' \
    -fill white -opaque 'rgb(140,86,75)' -format '%[fx:round(w*h*mean)]' info:)
check test "$lift" -ge 300
stopManager running

echo "== closing the window ends a running solver"
printf 'write running\r\niterations 30 100\r\nhang\r\n' >"$drive/scripts/wing & case.script"
rm -f "$drive/solver-record"
startManager
typeScript "$script" Tab Tab Tab space
check waitFor grep -qs running "$drive/scripts/wing & case.script.log"
# The picture for the README: the plot, Stop, and find.
check waitFor grep -qsE '^ +30 ' "$drive/scripts/wing & case.script.log"
sleep 1.5 # the next poll, and the plot's redraw
xdotool mousemove --window "$window" 300 200 click 1
xdotool key ctrl+f
xdotool type --delay 30 'e-03'
xdotool key Return
sleep 0.5
shot wine-readme
# The Windows solver of this prefix only (its path is a Windows path).
solverRunning() { pgrep -f '[A]erovanta 14\.2\\Avantix\.exe' >/dev/null; }
check solverRunning
# Asked first: Cancel (the default, Enter) keeps the window and the run.
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key alt+F4
check waitFor questionShown
import -window root "$artifacts/wine-quit-question.png"
xdotool key Return
questionGone() { ! questionShown; }
check waitFor questionGone
check solverRunning
check kill -0 "$manager"
stopManager running
check waitFor bash -c "! pgrep -f '[A]erovanta 14\\.2\\\\Avantix\\.exe' >/dev/null"

echo "== two runs at once: both followed and listed, both ended with the window"
printf 'write first going\r\nhang\r\n' >"$drive/scripts/first.script"
printf 'write second going\r\nhang\r\n' >"$drive/scripts/second.script"
startManager
typeScript 'C:\scripts\first.script' Tab Tab Tab space
check waitFor grep -qs 'first going' "$drive/scripts/first.script.log"
xdotool key shift+Tab shift+Tab shift+Tab ctrl+a # Run -> Edit -> Browse -> the path, selected
typeScript 'C:\scripts\second.script' Tab Tab Tab space
check waitFor grep -qs 'second going' "$drive/scripts/second.script.log"
solvers() { pgrep -fc '[A]erovanta 14\.2\\Avantix\.exe' || true; }
twoSolvers() { [ "$(solvers)" -ge 2 ]; }
check waitFor twoSolvers
sleep 1.5 # the next poll, and the list's
shot wine-two-runs
check test "$(grep -c 'first going' "$drive/scripts/first.script.log")" = 1 # neither log written twice
check test "$(grep -c 'second going' "$drive/scripts/second.script.log")" = 1
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key alt+F4
check waitFor questionShown
import -window root "$artifacts/wine-two-runs-question.png"
xdotool key alt+s # "Stop them and quit"
check waitFor bash -c "! kill -0 $manager 2>/dev/null"
wait "$manager" || true
manager=
noSolvers() { [ "$(solvers)" = 0 ]; }
check waitFor noSolvers

echo "== a sweep of three angles, made and run from the window"
mkdir -p "$drive/study"
printf 'write angle {{alpha}}\r\nairfoil {{alpha}} 200 5\r\n' >"$drive/study/wing.script"
startManager
typeScript 'C:\study\wing.script' Tab Tab Tab Tab space # path -> Browse -> Edit -> Run -> Sweep
sleep 1
xdotool type --delay 20 '0:4:8' # into the first parameter's values
xdotool key Return alt+m # fill the table, make the cases and run them
for angle in 0 4 8; do
    check waitFor grep -qs "angle $angle" "$drive/study/wing.cases/alpha_$angle/wing.script.log"
done
sweepOver() { grep -qs '"state":"converged".*"state":"converged".*"state":"converged"' "$drive"/study/wing.cases/sweep-*.json; }
check waitFor sweepOver
sleep 1.5
shot wine-sweep
check cmp -s <(printf 'write angle 0\r\nairfoil 0 200 5\r\n') "$drive/study/wing.cases/alpha_0/wing.script"
check grep -q '{{alpha}}' "$drive/study/wing.script" # the template as it was
stopManager

echo "== uninstaller"
"$wine" 'C:\CFD\Uninstall.exe' /S '_?=C:\CFD' >/dev/null 2>&1
check test ! -e "$drive/CFD/cfd-script-manager.exe"
check test -z "$(find "$drive" -name 'CFD Script Manager.lnk')"
exit $failed
