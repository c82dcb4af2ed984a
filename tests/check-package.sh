#!/usr/bin/env bash
# The Debian package as a user gets it, on this machine (run as root, under
# xvfb-run): built and checked by scripts/package-linux.sh, installed with
# apt-get, offered by the desktop for .script files and for nothing else,
# started on a script given to it, asking ssh's login questions through its
# installed helper, and removed without a trace. The machine is left as it
# was, whatever fails: the package, and anything installed with it, is
# removed again.
#
#   check-package.sh <project root> <artifacts folder>
set -euo pipefail
root=$1 artifacts=$2
name=cfd-script-manager
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Written while the test has the package installed: a run stopped hard (a
# kill at CTest's time limit) leaves it, and the next run removes what that
# one installed.
marker=/var/tmp/cfd-script-manager-package-test
# Removes those of the packages given that are installed.
purge() {
    local package present=()
    for package in "$@"; do
        if installed "$package"; then present+=("$package"); fi
    done
    [ ${#present[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "${present[@]}" >/dev/null
}
if [ -f "$marker" ]; then
    echo "An earlier run stopped before it removed: $(tr '\n' ' ' <"$marker")"
    # shellcheck disable=SC2046
    purge $(cat "$marker")
    $sudo rm -f "$marker"
fi
if installed "$name"; then
    echo "FAIL: $name is installed on this machine already; this test installs and removes it," \
         "so it leaves yours alone: remove it (apt-get purge $name) to run the test"
    exit 1
fi

package=$(bash "$root/scripts/package-linux.sh" | tail -1)
echo "package: $package"

work=$(mktemp -d)
manager=
# The managers running the package's program: none ran before it was installed.
packaged() {
    local exe
    for exe in /proc/[0-9]*/exe; do
        case $(readlink "$exe" 2>/dev/null) in
        "/usr/bin/$name" | "/usr/bin/$name (deleted)") exe=${exe#/proc/}; echo "${exe%/exe}" ;;
        esac
    done
}
stopManagers() {
    local pids
    pids=$(packaged)
    [ -n "$pids" ] || return 0
    kill $pids 2>/dev/null || true
    for _ in $(seq 50); do [ -n "$(packaged)" ] || return 0; sleep 0.1; done
    kill -KILL $(packaged) 2>/dev/null || true
}
cleanup() {
    local status=$?
    stopManagers
    # The package, and whatever its installation brought, goes again; a
    # machine not restored fails the test.
    if [ -f "$marker" ]; then
        # shellcheck disable=SC2046
        purge $(cat "$marker") || true
        local package left=
        for package in $(cat "$marker"); do
            if installed "$package"; then left+=" $package"; fi
        done
        if [ -n "$left" ]; then
            echo "FAIL: still installed:$left"
            status=1
        else
            $sudo rm -f "$marker"
        fi
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
trap 'echo "FAIL: stopped at line $LINENO: $BASH_COMMAND"' ERR
mkdir -p "$artifacts"
failed=0
check() { if "$@"; then echo "ok: $*"; else echo "FAIL: $*"; failed=1; fi; }
waitFor() { for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done; return 1; }

# What installing it brings: the package and any dependency not here yet.
{ echo "$name"; $sudo apt-get install -s "$package" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) .*/\1/p'; } \
    | sort -u | $sudo tee "$marker" >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$package" >/dev/null
files=$(dpkg-query -L "$name")
# Dependencies from the libraries the programs link.
depends=$(dpkg-query -W -f='${Depends}' "$name")
check grep -q 'libqt6widgets6' <<<"$depends"
check grep -q 'libqcustomplot' <<<"$depends"
check test -x /usr/bin/$name
check test -x /usr/libexec/$name/cfd-askpass
check test -f /usr/share/doc/$name/copyright
check test -f /usr/share/metainfo/com.kelvarin.cfd_script_manager.metainfo.xml
check eval 'man -w $name >/dev/null'

# What the desktop offers, read as a desktop reads it (GIO): the package's
# triggers brought the MIME and desktop databases up to date.
cases="$work/cases dir"
mkdir -p "$cases"
printf 'solve\n' >"$cases/wing 1.script"
printf 'print(1)\n' >"$cases/wing.py"
contentType() { timeout 10 gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
# The programs the desktop offers for a type; GIO failing fails the check
# either way.
offered() { local apps; apps=$(timeout 10 gio mime "$1") && printf '%s\n' "$apps"; }
offers() { local apps; apps=$(offered "$1") && [[ $apps == *"$name.desktop"* ]]; }
offersNot() { local apps; apps=$(offered "$1") && [[ $apps != *"$name.desktop"* ]]; }
check test "$(contentType "$cases/wing 1.script")" = text/x-cfd-script
check offers text/x-cfd-script
check test "$(contentType "$cases/wing.py")" = text/x-python
check offersNot text/x-python
check grep -qx "text/x-cfd-script=$name.desktop;" /usr/share/applications/mimeinfo.cache

# The installed program, with a home of its own and no product installed.
export HOME="$work/home" XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_DIRS" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
windowShown() {
    window=$(xdotool search --onlyvisible --name '^CFD Script Manager$' 2>/dev/null | tail -1) || true
    [ -n "$window" ] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
}
# The path field (focused at start) holds the script's path.
pathField() { xdotool key --window "$window" ctrl+a ctrl+c; timeout 5 xclip -o -selection clipboard 2>/dev/null; }
fieldHolds() { [ "$(pathField)" = "$1" ]; }
stopManager() {
    stopManagers
    manager=
}
# Nothing the toolkit could not load or find (a platform plugin, a library).
quietStart() { ! grep -E 'qt\.qpa|Could not|cannot open|error while loading' "$1"; }

/usr/bin/$name "$cases/wing 1.script" >"$work/stdout" 2>&1 &
manager=$!
check waitFor windowShown
check waitFor fieldHolds "$cases/wing 1.script"
import -window "$window" "$artifacts/installed-program.png" || true
check quietStart "$work/stdout"
stopManager

# Opened from the file manager: the desktop starts the manager on the file.
timeout 20 gio open "$cases/wing 1.script" >/dev/null 2>&1 &
check waitFor windowShown
check waitFor fieldHolds "$cases/wing 1.script"
check eval '[ "$(tr "\0" " " <"/proc/$(packaged)/cmdline")" = "$name $cases/wing 1.script " ]'
stopManager

# A login's question goes from ssh to the installed helper, to the window,
# and the answer typed there back to ssh. The ssh here stands in for one
# that logs in with a password; the window asks as it follows a job it
# remembers on that host.
mkdir -p "$work/bin" "$HOME/AppData/Local/Kelvarin/Aerovanta 2014"
cat >"$work/bin/ssh" <<'SSH'
#!/bin/sh
printf 'askpass=%s\n' "$SSH_ASKPASS" >>"$LOGIN_RECORD"
answer=$("$SSH_ASKPASS" "cluster-a's password: ")
printf 'answer=%s\n' "$answer" >>"$LOGIN_RECORD"
exit 255
SSH
chmod +x "$work/bin/ssh"
printf '7@cluster-a=%s\n' "$cases/wing 1.script" >"$HOME/AppData/Local/Kelvarin/Aerovanta 2014/.scriptjobs"
questionShown() { window=$(xdotool search --onlyvisible --name '^Log in to cluster-a$' 2>/dev/null | head -1) && [ -n "$window" ]; }
answered() { grep -qx 'answer=s3cret' "$work/login" 2>/dev/null; }
PATH="$work/bin:$PATH" LOGIN_RECORD="$work/login" /usr/bin/$name "$cases/wing 1.script" >"$work/stdout" 2>&1 &
manager=$!
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
# Typed once the dialog has the focus; should a key go astray, the wrong
# answer fails the login and the question comes again.
answerQuestion() {
    local attempt
    for attempt in 1 2 3; do
        waitFor questionShown || return 1
        [ "$attempt" != 1 ] || import -window root "$artifacts/login-question.png" || true
        xdotool windowfocus "$window" 2>/dev/null || true
        waitFor focused || continue
        xdotool key ctrl+a # whatever an earlier try left in the field goes
        xdotool type --delay 20 s3cret
        xdotool key Return
        waitFor answered && return 0
    done
    return 1
}
check answerQuestion
check grep -qx "askpass=/usr/libexec/$name/cfd-askpass" "$work/login"
stopManager

# Removed: none of its files stay, and the desktop no longer offers it.
purge "$name"
left=$(while read -r file; do
           if [ -d "$file" ]; then
               # Its own folders go; shared ones (/usr/share/...) stay.
               case $file in */$name) echo "$file" ;; esac
           elif [ -e "$file" ] || [ -L "$file" ]; then
               echo "$file"
           fi
       done <<<"$files")
check test -z "$left"
[ -z "$left" ] || echo "left: $left"
check eval '! grep -q "$name" /usr/share/applications/mimeinfo.cache'
check test ! -e /usr/share/mime/text/x-cfd-script.xml
check test "$(contentType "$cases/wing 1.script")" != text/x-cfd-script
exit $failed
