#!/bin/sh
# The manager's askpass helper (a Windows program) for the Unix ssh of unix-ssh.sh.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$CFD_WINDOWS_ASKPASS" "$@"
