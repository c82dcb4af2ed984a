#!/usr/bin/env bash
# Builds the Windows program into build-windows/: Qt for Windows first (built
# once per machine by scripts/qt-windows.sh and cached; about 40 minutes on two
# cores the first time), then the manager, its installer and its zip. Needs the
# packages of `scripts/setup.sh --tests`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qt=$(bash "$root/scripts/qt-windows.sh")
qcustomplot=$(bash "$root/scripts/qcustomplot-source.sh")
"$qt/bin/qt-cmake" -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCFD_QCUSTOMPLOT_SOURCE="$qcustomplot" >/dev/null
cmake --build "$root/build-windows"
(cd "$root/build-windows" && cpack >/dev/null)
echo "The Windows program: $root/build-windows (installer and zip beside it)"
