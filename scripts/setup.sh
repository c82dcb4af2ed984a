#!/usr/bin/env bash
# Installs the packages that building, testing and the demo need (only those
# missing), then configures and builds into build/, and the Windows program
# with its installer and zip into build-windows/ (Qt for Windows is built
# once per machine by scripts/qt-windows.sh and cached).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake make ninja-build g++ qt6-base-dev libqcustomplot-dev xvfb xauth xdotool imagemagick fonts-dejavu-core
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev nsis
          x11-utils xclip icoutils desktop-file-utils)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Slurm for the cluster tests and demo: installed, never started as a service
# (scripts/slurm-cluster.sh starts a test cluster of its own when asked).
bash "$root/scripts/slurm-cluster.sh" install

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFD_REQUIRE_WINDOWS_TESTS=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"

qt=$(bash "$root/scripts/qt-windows.sh")
qcustomplot=$(bash "$root/scripts/qcustomplot-source.sh")
"$qt/bin/qt-cmake" -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCFD_QCUSTOMPLOT_SOURCE="$qcustomplot" >/dev/null
cmake --build "$root/build-windows"
(cd "$root/build-windows" && cpack >/dev/null)
