#!/usr/bin/env bash
# An SSH server of the project's own on loopback, for the tests of runs over
# SSH: Debian's sshd with host and user keys made here, its own configuration,
# and a client configuration that knows it. Nothing under /etc is read for
# it or changed. The client side is reached through FOLDER/bin, whose ssh and
# scp are the system's, given FOLDER/ssh_config.
#
#   sshd-test.sh install               install the packages (only those missing)
#   sshd-test.sh start FOLDER [CONF]   start it (the packages installed first);
#                                      CONF, a slurm.conf, is set as SLURM_CONF
#                                      in its sessions
#   sshd-test.sh restart FOLDER        end every connection and start again on
#                                      the same port (a dropped link)
#   sshd-test.sh stop-sshd FOLDER      end the server and its connections only
#                                      (a host out of reach)
#   sshd-test.sh stop FOLDER           stop what start started
#
# Host aliases in FOLDER/ssh_config:
#   cfdtest            the server, its key known
#   cfdtest-unknown    the same server, its key not known
#   cfdtest-changed    the same server, another key known for it
#   cfdtest-passphrase the same server, logged in with a key that has a
#                      passphrase ("cfd passphrase"), no agent
#   cfdtest-otp        a server that asks for a one-time code at every login
#                      (scripts/otp-sshd.py; the code is what FOLDER/otp.code
#                      holds, its logins are counted in FOLDER/otp.logins)
#   cfdtest-behind     a second sshd, on ::1 only, reached through cfdtest as
#                      a jump host (ProxyJump); the client itself speaks IPv4
#                      only, so it cannot reach it any other way
#   cfdtest-behind-direct  the same without the jump: never reached
#   cfdtest-behind-otp the same through cfdtest-otp as the jump host, which
#                      asks for its code
#   cfdtest-slow       the same server, on a port where every command waits
#                      0.6 s first, as a login shell with a slow start does
#   cfdtest-silent     a port that takes the connection and never answers
#   cfdtest-refused    a port where nothing listens
set -euo pipefail

action=${1:?install, start, restart or stop}
state=${2:-}
slurm_conf=${3:-}

packages=(openssh-server openssh-client python3 python3-asyncssh)

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

stop_pid() {
    local pidfile=$1 pid
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    # The server's connections first: each is a process of its own.
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
}

start_silent() {
    # A server that takes connections into its backlog and never says a word.
    setsid python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(64)
time.sleep(10**9)' "$(cat "$state/silent.port")" >/dev/null 2>&1 &
    echo $! >"$state/silent.pid"
}

start_sshd() {
    # sshd's privilege separation wants this folder; it is not under /etc.
    mkdir -p /run/sshd
    /usr/sbin/sshd -f "$state/sshd_config" -E "$state/sshd.log"
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$(cat "$state/port")") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "sshd did not start; see $state/sshd.log" >&2
    return 1
}

start_behind() {
    /usr/sbin/sshd -f "$state/sshd_behind_config" -E "$state/sshd_behind.log"
}

start_otp() {
    rm -f "$state/otp.ready"
    setsid /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/otp-sshd.py" "$state" "$(cat "$state/otp.port")" \
        "$slurm_conf" >"$state/otp.log" 2>&1 &
    echo $! >"$state/otp.pid"
    for _ in $(seq 100); do
        [ -f "$state/otp.ready" ] && return 0
        sleep 0.1
    done
    echo "the one-time-code server did not start; see $state/otp.log" >&2
    return 1
}

case $action in
install)
    bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" "${packages[@]}"
    ;;
start)
    [ -n "$state" ] || { echo "usage: $0 start FOLDER [SLURM_CONF]" >&2; exit 2; }
    bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" --check "${packages[@]}"
    state=$(mkdir -p "$state" && cd "$state" && pwd)
    stop_pid "$state/sshd.pid"
    stop_pid "$state/sshd_behind.pid"
    stop_pid "$state/otp.pid"
    stop_pid "$state/silent.pid"
    rm -rf "$state/bin" "$state"/*key* "$state"/known_hosts* "$state"/otp.*
    mkdir -p "$state/bin"
    chmod 700 "$state"
    ssh-keygen -q -t ed25519 -N '' -C cfdtest-host -f "$state/hostkey"
    ssh-keygen -q -t ed25519 -N '' -C cfdtest-user -f "$state/userkey"
    ssh-keygen -q -t ed25519 -N 'cfd passphrase' -C cfdtest-passphrase -f "$state/passkey"
    ssh-keygen -q -t ed25519 -N '' -C cfdtest-other-host -f "$state/otherhostkey"
    ssh-keygen -q -t ed25519 -N '' -C cfdtest-otp-host -f "$state/otp_hostkey"
    cat "$state/userkey.pub" "$state/passkey.pub" >"$state/authorized_keys"
    port=$(free_port)
    echo "$port" >"$state/port"
    silent=$(free_port)
    refused=$(free_port)
    otp=$(free_port)
    echo "$otp" >"$state/otp.port"
    behind=$(free_port)
    # The passphrase and changed-key aliases reach the server on ports of
    # their own: a connection shared with cfdtest's would skip their login.
    passport=$(free_port)
    changedport=$(free_port)
    slowport=$(free_port)
    {
        echo "Port $port"
        echo "Port $passport"
        echo "Port $changedport"
        echo "Port $slowport"
        echo "ListenAddress 127.0.0.1"
        echo "HostKey $state/hostkey"
        echo "PidFile $state/sshd.pid"
        echo "AuthorizedKeysFile $state/authorized_keys"
        echo "PasswordAuthentication no"
        echo "KbdInteractiveAuthentication no"
        echo "UsePAM no"
        echo "StrictModes no"
        echo "PermitRootLogin prohibit-password"
        echo "Subsystem sftp internal-sftp"
        echo "MaxSessions 50"
        echo "MaxStartups 50"
        [ -z "$slurm_conf" ] || echo "SetEnv SLURM_CONF=$slurm_conf"
        # Match blocks come last: everything after one belongs to it.
        echo "Match LocalPort $slowport"
        echo "    ForceCommand sleep 0.6; exec /bin/sh -c \"\$SSH_ORIGINAL_COMMAND\""
    } >"$state/sshd_config"
    sed -e "s/^Port $port\$/Port $behind/" -e "/^Port [0-9]*\$/{/Port $behind/!d}" -e "s/^ListenAddress .*/ListenAddress ::1/" \
        -e "s|^PidFile .*|PidFile $state/sshd_behind.pid|" -e "/^Match /,\$d" "$state/sshd_config" \
        >"$state/sshd_behind_config"
    hostkey=$(cut -d' ' -f1,2 "$state/hostkey.pub")
    {
        echo "[127.0.0.1]:$port $hostkey"
        echo "[127.0.0.1]:$passport $hostkey"
        echo "[127.0.0.1]:$changedport $(cut -d' ' -f1,2 "$state/otherhostkey.pub")"
        echo "[127.0.0.1]:$slowport $hostkey"
        echo "[127.0.0.1]:$otp $(cut -d' ' -f1,2 "$state/otp_hostkey.pub")"
        echo "[::1]:$behind $hostkey"
        echo "[0:0:0:0:0:0:0:1]:$behind $hostkey"
        echo "[0::1]:$behind $hostkey"
    } >"$state/known_hosts"
    : >"$state/known_hosts.empty"
    {
        for alias in cfdtest cfdtest-unknown cfdtest-changed cfdtest-passphrase cfdtest-otp cfdtest-behind \
            cfdtest-behind-direct cfdtest-behind-otp cfdtest-slow cfdtest-silent cfdtest-refused; do
            echo "Host $alias"
            # Shared connections are keyed by host name, port and user: the
            # unknown one must not ride on a connection to the known one.
            case $alias in
            cfdtest-unknown) echo "    HostName localhost" ;;
            # ::1 written three ways: each alias's connection its own.
            cfdtest-behind) echo "    HostName ::1" ;;
            cfdtest-behind-direct) echo "    HostName 0:0:0:0:0:0:0:1" ;;
            cfdtest-behind-otp) echo "    HostName 0::1" ;;
            *) echo "    HostName 127.0.0.1" ;;
            esac
            echo "    User $(id -un)"
            if [ "$alias" = cfdtest-passphrase ]; then
                echo "    IdentityFile $state/passkey"
                echo "    IdentityAgent none"
            else
                echo "    IdentityFile $state/userkey"
            fi
            echo "    IdentitiesOnly yes"
            echo "    GlobalKnownHostsFile /dev/null"
            echo "    AddressFamily inet"
            case $alias in
            cfdtest-unknown) echo "    Port $port"; echo "    UserKnownHostsFile $state/known_hosts.empty" ;;
            cfdtest-silent) echo "    Port $silent"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            cfdtest-refused) echo "    Port $refused"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            cfdtest-otp)
                echo "    Port $otp"; echo "    UserKnownHostsFile $state/known_hosts"
                echo "    PreferredAuthentications keyboard-interactive" ;;
            cfdtest-behind)
                echo "    Port $behind"; echo "    UserKnownHostsFile $state/known_hosts"
                echo "    ProxyJump cfdtest" ;;
            cfdtest-behind-direct) echo "    Port $behind"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            cfdtest-behind-otp)
                echo "    Port $behind"; echo "    UserKnownHostsFile $state/known_hosts"
                echo "    ProxyJump cfdtest-otp" ;;
            cfdtest-passphrase) echo "    Port $passport"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            cfdtest-changed) echo "    Port $changedport"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            cfdtest-slow) echo "    Port $slowport"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            *) echo "    Port $port"; echo "    UserKnownHostsFile $state/known_hosts" ;;
            esac
        done
    } >"$state/ssh_config"
    for tool in ssh scp; do
        printf '#!/bin/sh\nexec /usr/bin/%s -F %s "$@"\n' "$tool" "$state/ssh_config" >"$state/bin/$tool"
        chmod 755 "$state/bin/$tool"
    done
    echo "$silent" >"$state/silent.port"
    start_silent
    start_sshd
    start_behind
    start_otp
    ;;
restart)
    [ -n "$state" ] || { echo "usage: $0 restart FOLDER" >&2; exit 2; }
    stop_pid "$state/sshd.pid"
    start_sshd
    ;;
stop-sshd)
    [ -n "$state" ] || { echo "usage: $0 stop-sshd FOLDER" >&2; exit 2; }
    stop_pid "$state/sshd.pid"
    ;;
stop)
    [ -n "$state" ] || { echo "usage: $0 stop FOLDER" >&2; exit 2; }
    stop_pid "$state/sshd.pid"
    stop_pid "$state/sshd_behind.pid"
    stop_pid "$state/otp.pid"
    stop_pid "$state/silent.pid"
    ;;
*)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
