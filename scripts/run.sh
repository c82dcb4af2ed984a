#!/usr/bin/env bash
# Sets up and builds what running needs (the Windows program is not built
# here: scripts/build-windows.sh does that), lays out a demo installation of the product in
# build/demo (the stand-in solver as Avantix.exe, registered in a private
# registry file, a sample script beside it, and a home folder whose settings
# directory keeps the chosen editor between starts) and starts the manager on it.
# Without a display it runs the window under Xvfb, runs the sample script,
# and saves a screenshot.
#
#   bash scripts/run.sh             runs on this computer
#   bash scripts/run.sh --cluster   also starts a single-node Slurm cluster of
#                                   the project's own (as root; build/demo/slurm)
#                                   and an SSH server on loopback that reaches it
#                                   (build/demo/sshd, host alias "cfdtest"), and
#                                   sets Options to "Slurm cluster over SSH",
#                                   copying each run to build/demo/cluster-runs;
#                                   "Slurm cluster" in Options runs on it without
#                                   SSH. Both stop when the manager quits
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
cluster=
[ "${1:-}" = --cluster ] && cluster=1
[ -z "$cluster" ] || { bash "$root/scripts/slurm-cluster.sh" install; bash "$root/scripts/sshd-test.sh" install; }

demo="$root/build/demo"
installation="$demo/Aerovanta 14.2"
mkdir -p "$installation" "$demo/xdg/winreg" "$demo/scripts" "$demo/home/AppData/Local/Kelvarin/Aerovanta 2014"
cp -f "$root/build/avantix-standin" "$installation/Avantix.exe"
printf '[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory=%s\n' "$installation" \
    > "$demo/xdg/winreg/HKEY_LOCAL_MACHINE.ini"
cp -n "$root"/tools/demo/*.script "$demo/scripts/" # keep the user's edits
sample="$demo/scripts/naca0012.script"

export XDG_CONFIG_DIRS="$demo/xdg" HOME="$demo/home"

if [ -n "$cluster" ]; then
    bash "$root/scripts/slurm-cluster.sh" start "$demo/slurm"
    bash "$root/scripts/sshd-test.sh" start "$demo/sshd" "$demo/slurm/slurm.conf"
    trap 'bash "$root/scripts/sshd-test.sh" stop "$demo/sshd"; bash "$root/scripts/slurm-cluster.sh" stop "$demo/slurm"' EXIT
    export SLURM_CONF="$demo/slurm/slurm.conf"
    # ssh and scp that know the demo server (the user's own ~/.ssh/config is not touched).
    export PATH="$demo/sshd/bin:$PATH"
    mkdir -p "$demo/cluster-runs"
    printf 'target=ssh\nnodes=1\ntasks-per-node=1\nssh-host=cfdtest\nssh-files=copy\nssh-run-folder=%s\nssh-solver=%s\n' \
        "$demo/cluster-runs" "$installation/Avantix.exe" \
        > "$demo/home/AppData/Local/Kelvarin/Aerovanta 2014/.scriptcluster"
elif [ -f "$demo/home/AppData/Local/Kelvarin/Aerovanta 2014/.scriptcluster" ]; then
    sed -i 's/^target=\(slurm\|ssh\)$/target=local/' "$demo/home/AppData/Local/Kelvarin/Aerovanta 2014/.scriptcluster"
fi
manager="$root/build/cfd-script-manager"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Sample script: $sample"
    "$manager"
    exit 0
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
