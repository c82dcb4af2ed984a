#!/usr/bin/env bash
# A single-node Slurm cluster of the project's own, for the cluster tests and
# the demo: munge with a key made here, slurmctld and slurmd on this machine,
# and accounting as sites keep it (slurmdbd over a MariaDB of the cluster's
# own on a loopback port, job usage gathered every second), with state,
# spool, logs and database in one folder. munged runs as its own user, which
# may not reach that folder (a checkout in root's home, mode 700): its key,
# socket, log and seed are in a folder of its own under /run/cfd-slurm, named
# after the folder's path, made at start and removed at stop. Runs as root,
# without systemd; touches nothing under /etc. Clients find it through
# SLURM_CONF=<folder>/slurm.conf.
#
#   slurm-cluster.sh install          install the packages (only those missing)
#   slurm-cluster.sh start FOLDER     start it (the packages installed first);
#                                     returns when the node is idle
#   slurm-cluster.sh stop FOLDER      stop what start started
set -euo pipefail

action=${1:?install, start or stop}
state=${2:-}

packages=(munge slurmctld slurmd slurm-client slurmdbd mariadb-server)

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# The database: made afresh in the folder, reached by slurmdbd over TCP on
# loopback with a password made here (the files are root's only).
start_database() {
    local port=$1 password=$2
    rm -rf "$state/db"
    mkdir -p "$state/db"
    mariadb-install-db --no-defaults --datadir="$state/db/data" --user=root --skip-test-db \
        --auth-root-authentication-method=socket >"$state/log/db-install.log" 2>&1
    setsid mariadbd --no-defaults --datadir="$state/db/data" --socket="$state/db/db.sock" --port="$port" \
        --bind-address=127.0.0.1 --pid-file="$state/run/mariadb.pid" --user=root --skip-log-bin \
        --log-error="$state/log/mariadb.log" >/dev/null 2>&1 &
    for _ in $(seq 150); do
        [ -S "$state/db/db.sock" ] && break
        sleep 0.2
    done
    mariadb --no-defaults --socket="$state/db/db.sock" -u root -e \
        "CREATE USER 'slurm'@'127.0.0.1' IDENTIFIED BY '$password';
         GRANT ALL ON slurm_acct_db.* TO 'slurm'@'127.0.0.1';"
}

# munge's folder for the cluster kept in $state: under /run, which every
# user can reach, one per cluster folder.
munge_folder() {
    echo "/run/cfd-slurm/$(printf '%s' "$state" | sha256sum | cut -c1-16)"
}

stop_cluster() {
    local pidfile pid munge
    munge=$(munge_folder)
    # Jobs first, so that nothing they started outlives the cluster.
    if [ -f "$state/slurm.conf" ] && [ -f "$state/run/slurmctld.pid" ]; then
        SLURM_CONF="$state/slurm.conf" scancel --quiet --state=PENDING,RUNNING,SUSPENDED \
            $(SLURM_CONF="$state/slurm.conf" squeue -h -o %i 2>/dev/null) 2>/dev/null || true
        for _ in $(seq 100); do
            [ -z "$(SLURM_CONF="$state/slurm.conf" squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    for pidfile in "$state/run/slurmd.pid" "$state/run/slurmctld.pid" "$state/run/slurmdbd.pid" \
        "$state/run/mariadb.pid" "$munge/munged.pid"; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    done
    if [ "$(readlink /run/munge/munge.socket.2 2>/dev/null)" = "$munge/munge.socket" ]; then
        rm -f /run/munge/munge.socket.2
    fi
    rm -rf "$munge"
}

case $action in
install)
    bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" "${packages[@]}"
    ;;
start)
    [ -n "$state" ] || { echo "usage: $0 start FOLDER" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || { echo "the test cluster is started as root" >&2; exit 1; }
    bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" --check "${packages[@]}"
    state=$(mkdir -p "$state" && cd "$state" && pwd)
    stop_cluster
    # Slurm's own ports: one cluster on a machine at a time. Another one's
    # files (munge's default socket among them) are left as they are.
    for port in 6817 6818; do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "Another Slurm cluster is up on this machine (port $port answers): stop it first" >&2
            exit 1
        fi
    done
    # A new cluster each time: no job of an earlier one (cut short, say) is recovered.
    rm -rf "$state/ctld" "$state/spool" "$state/log" "$state/munge"
    mkdir -p "$state/ctld" "$state/spool" "$state/log" "$state/run"

    # munge, with a key of its own, run as its own user in a folder it owns.
    munge=$(munge_folder)
    mkdir -p /run/cfd-slurm
    chmod 755 /run/cfd-slurm
    install -d -o munge -g munge -m 755 "$munge"
    (umask 077 && dd if=/dev/urandom of="$munge/munge.key" bs=1024 count=1 status=none)
    chown munge:munge "$munge/munge.key"
    chmod 400 "$munge/munge.key"
    if ! runuser -u munge -- munged --force --key-file="$munge/munge.key" \
        --socket="$munge/munge.socket" --pid-file="$munge/munged.pid" \
        --log-file="$munge/munged.log" --seed-file="$munge/munged.seed"; then
        echo "munged did not start; its log: $munge/munged.log" >&2
        exit 1
    fi

    host=$(hostname -s)
    node=$(slurmd -C | sed -n 's/^\(NodeName=.*\)$/\1/p' | sed 's/ UpTime=.*//')
    db_port=$(free_port)
    dbd_port=$(free_port)
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    start_database "$db_port" "$password"
    (
        umask 077
        cat >"$state/slurmdbd.conf" <<CONF
AuthType=auth/munge
AuthInfo=socket=$munge/munge.socket
DbdHost=$host
DbdPort=$dbd_port
SlurmUser=root
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$db_port
StorageUser=slurm
StoragePass=$password
PidFile=$state/run/slurmdbd.pid
LogFile=$state/log/slurmdbd.log
CONF
    )
    cat >"$state/slurm.conf" <<CONF
ClusterName=cfdtest
SlurmctldHost=$host
AuthType=auth/munge
AuthInfo=socket=$munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/run/slurmctld.pid
SlurmdPidFile=$state/run/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=$host
AccountingStoragePort=$dbd_port
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=1
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
# A test cluster: a job that waits for its begin time starts within seconds of it.
SchedulerParameters=sched_interval=1,bf_interval=1
ReturnToService=2
MinJobAge=600
KillWait=5
OverTimeLimit=0
InactiveLimit=0
$node State=UNKNOWN
PartitionName=work Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF="$state/slurm.conf"
    # Slurm's persistent connections to slurmdbd make their credentials on
    # munge's default socket, whatever AuthInfo says: it leads to this one
    # (under /run, made again at every start and removed at stop).
    if [ ! -e /run/munge/munge.socket.2 ] || [ -L /run/munge/munge.socket.2 ]; then
        mkdir -p /run/munge
        ln -sfn "$munge/munge.socket" /run/munge/munge.socket.2
    fi
    # slurmdbd reads the slurmdbd.conf beside SLURM_CONF; the cluster is known
    # to it before its controller starts.
    slurmdbd
    for _ in $(seq 100); do
        sacctmgr -n list cluster >/dev/null 2>&1 && break
        sleep 0.2
    done
    sacctmgr -i add cluster cfdtest >/dev/null
    sacctmgr -i add account cfd cluster=cfdtest >/dev/null
    sacctmgr -i add user "$(id -un)" account=cfd cluster=cfdtest >/dev/null
    slurmctld -f "$SLURM_CONF"
    slurmd -f "$SLURM_CONF"
    for _ in $(seq 100); do
        if [ "$(sinfo -h -o %t 2>/dev/null)" = idle ]; then
            echo "Slurm is up: SLURM_CONF=$SLURM_CONF"
            exit 0
        fi
        sleep 0.2
    done
    echo "Slurm did not come up; logs in $state/log" >&2
    tail -n 20 "$state/log/slurmctld.log" "$state/log/slurmd.log" >&2 || true
    exit 1
    ;;
stop)
    [ -n "$state" ] || { echo "usage: $0 stop FOLDER" >&2; exit 2; }
    [ ! -d "$state" ] || state=$(cd "$state" && pwd)
    stop_cluster
    ;;
*)
    echo "usage: $0 install | start FOLDER | stop FOLDER" >&2
    exit 2
    ;;
esac
