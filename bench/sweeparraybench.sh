#!/usr/bin/env bash
# A sweep of 100 cases on the project's test cluster (scripts/slurm-cluster.sh)
# through its test sshd (scripts/sshd-test.sh), the files copied: from the
# folders made ("made 100", printed by run-manager) to every case's job id
# known (the sweep's file), min / median / max of RUNS runs (3 unless set).
# Beside it, in the same runs, what a script submitting each case alone does:
# 100 `ssh cfdtest sbatch` one after the other. The manager runs in a real X
# window (Xvfb, the xcb platform). Needs root (the cluster); about two
# minutes; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    bash "$root/scripts/setup.sh" --tests >/dev/null
    cmake --build "$root/build" --target run-manager avantix-standin >/dev/null
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside
fi
build=$root/build
runs=${RUNS:-3}
work=$(mktemp -d)
chmod 755 "$work" # the cluster's daemons run as users of their own
slurm=$work/slurm
ssh=$work/ssh
stopAll() {
    pkill -f "$build/run-manager" 2>/dev/null || true
    SLURM_CONF=$slurm/slurm.conf scancel -u "$(id -un)" 2>/dev/null || true
    bash "$root/scripts/sshd-test.sh" stop "$ssh" >/dev/null 2>&1 || true
    bash "$root/scripts/slurm-cluster.sh" stop "$slurm" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stopAll EXIT
bash "$root/scripts/slurm-cluster.sh" start "$slurm" >/dev/null
bash "$root/scripts/sshd-test.sh" start "$ssh" "$slurm/slurm.conf" >/dev/null
export SLURM_CONF=$slurm/slurm.conf PATH=$ssh/bin:$PATH QT_QPA_PLATFORM=xcb
ms() { date +%s%3N; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR]; else printf "?" }'; }

array=() peer=()
for _ in $(seq "$runs"); do
    rm -rf "$work/home" "$work/study" "$work/runs"
    settings="$work/home/AppData/Local/Kelvarin/Aerovanta 2014"
    mkdir -p "$settings" "$work/study" "$work/runs"
    printf 'target=ssh\nssh-host=cfdtest\nssh-files=copy\nssh-run-folder=%s\nssh-solver=%s\n' \
        "$work/runs" "$build/avantix-standin" >"$settings/.scriptcluster"
    printf 'write angle {{alpha}}\nairfoil {{alpha}} 20 50\n' >"$work/study/wing.script"
    head -c 200000 /dev/urandom >"$work/study/mesh.dat"
    HOME=$work/home "$build/run-manager" --sweep "$work/study/wing.script" 1:1:100 2 >"$work/out" 2>/dev/null &
    manager=$!
    for _ in $(seq 1000); do grep -q "^made 100" "$work/out" && break; sleep 0.01; done
    start=$(ms)
    for _ in $(seq 3000); do
        [ "$(grep -o '"job":"[0-9]*_[0-9]*"' "$work"/study/wing.cases/sweep-*.json 2>/dev/null | wc -l)" = 100 ] && break
        sleep 0.02
    done
    array+=("$(( $(ms) - start ))")
    kill "$manager" 2>/dev/null || true
    wait "$manager" 2>/dev/null || true
    scancel -u "$(id -un)" 2>/dev/null || true

    start=$(ms)
    for _ in $(seq 100); do ssh cfdtest sbatch --parsable --output=/dev/null --wrap true >/dev/null; done
    peer+=("$(( $(ms) - start ))")
    scancel -u "$(id -un)" 2>/dev/null || true
done
echo "| 100 cases over SSH, copied: folders made to every case's job known | $(printf '%s\n' "${array[@]}" | spread) ms | 100 \`ssh host sbatch\`, one per case: $(printf '%s\n' "${peer[@]}" | spread) ms | ≤ 3 s |"
