#!/usr/bin/env bash
# Fetches the plotting library's source (Debian's package, the version the
# Linux build links, with Debian's patches applied) for the Windows build,
# once per machine: qcustomplot.cpp and qcustomplot.h are kept under
# /var/cache, keyed by the version. Prints the folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

version=$(dpkg-query -W -f='${Version}' libqcustomplot-dev)
folder=/var/cache/cfd-script-manager/qcustomplot-$version
if [ -f "$folder/.complete" ]; then
    echo "$folder"
    exit 0
fi

# shellcheck source=deb-src.sh
source "$root/scripts/deb-src.sh"
ensure_deb_src qcustomplot

work=$(mktemp -d /var/tmp/cfd-qcustomplot.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq "qcustomplot=$version" >/dev/null 2>&1)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qcustomplot-*' | head -1)
[ -n "$source_dir" ] && [ -f "$source_dir/qcustomplot.cpp" ] \
    || { echo "apt-get source qcustomplot gave no qcustomplot.cpp" >&2; exit 1; }
rm -rf "$folder"
install -D -m 644 "$source_dir/qcustomplot.cpp" "$folder/qcustomplot.cpp"
install -m 644 "$source_dir/qcustomplot.h" "$source_dir/GPL.txt" "$folder/"
touch "$folder/.complete"
echo "$folder"
