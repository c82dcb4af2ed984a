#!/bin/bash
# The Unix side of unix_ssh_win.cpp: runs the test sshd's client with the
# arguments in STEM.args (one per zero byte), its input and output on one
# connection to PORT, its error output on a second, and leaves its exit code
# in STEM.status. ssh, and the ssh of a jump host, start the manager's
# helper, a Windows program, under Wine (wine-askpass.sh).
#   unix-ssh.sh STEM PORT
stem=$1
port=$2
mapfile -d '' words <"$stem.args"
rm -f "$stem.args"
exec 3<>"/dev/tcp/127.0.0.1/$port"
exec 4<>"/dev/tcp/127.0.0.1/$port"
export CFD_WINDOWS_ASKPASS=$SSH_ASKPASS
export SSH_ASKPASS=$(dirname "${BASH_SOURCE[0]}")/wine-askpass.sh
export PATH=$CFD_SSH_STATE/bin:$PATH
"$CFD_SSH_STATE/bin/ssh" "${words[@]}" <&3 >&3 2>&4 3>&- 4>&-
echo $? >"$stem.status"
