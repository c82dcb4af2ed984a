#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, without
# starting their services (the scripts that need a server start one of their
# own).
#
#   install-packages.sh PACKAGE...
#   install-packages.sh --check PACKAGE...   fails, naming those missing,
#                                            without installing them
set -euo pipefail
check=
[ "${1:-}" = --check ] && { check=1; shift; }
missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0
if [ -n "$check" ]; then
    echo "Not installed: ${missing[*]} (scripts/setup.sh --tests installs them)" >&2
    exit 1
fi
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
