#!/usr/bin/env bash
# Installs the packages that running the manager needs (only those missing),
# then configures build/ and builds the manager and the stand-in solver its
# demo runs. With --tests it installs what the tests need as well (Wine and
# mingw-w64 for the Windows program, Slurm for the cluster tests, X tools)
# and builds everything in build/. The Windows program is built by
# scripts/build-windows.sh.
#
#   setup.sh           what scripts/run.sh needs
#   setup.sh --tests   what scripts/test.sh needs
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests=
[ "${1:-}" = --tests ] && tests=1

packages=(cmake make g++ qt6-base-dev libqcustomplot-dev libxcb1-dev xvfb xauth xdotool imagemagick fonts-dejavu-core)
if [ -n "$tests" ]; then
    packages+=(ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev nsis
               x11-utils xclip icoutils desktop-file-utils libxml2-utils shared-mime-info openssh-client openssh-server python3
               file lintian appstream libglib2.0-bin man-db groff-base)
fi
bash "$root/scripts/install-packages.sh" "${packages[@]}"

if [ -n "$tests" ]; then
    # Slurm for the cluster tests and demo: installed, never started as a service
    # (scripts/slurm-cluster.sh starts a test cluster of its own when asked).
    bash "$root/scripts/slurm-cluster.sh" install
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFD_REQUIRE_WINDOWS_TESTS=ON >/dev/null
    cmake --build "$root/build" -j"$(nproc)"
else
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target cfd-script-manager avantix-standin
fi
