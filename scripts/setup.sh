#!/usr/bin/env bash
# Installs the packages that running the manager needs (only those missing),
# then configures build/ and builds the manager and the stand-in solver its
# demo runs. With --tests it installs what the tests need as well (Wine and
# mingw-w64 for the Windows program, Slurm, sshd and the one-time-code
# server's Python library for the cluster tests, a D-Bus daemon for the
# desktop notices' test, X tools) and builds everything in build/; the tests
# install nothing themselves. The Windows program is built by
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
               file lintian appstream libglib2.0-bin man-db groff-base dbus-daemon)
fi
bash "$root/scripts/install-packages.sh" "${packages[@]}"

if [ -n "$tests" ]; then
    # Slurm and sshd for the cluster tests and demo: installed, never started as
    # services (scripts/slurm-cluster.sh and scripts/sshd-test.sh start servers
    # of their own when asked).
    bash "$root/scripts/slurm-cluster.sh" install
    bash "$root/scripts/sshd-test.sh" install
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFD_REQUIRE_WINDOWS_TESTS=ON >/dev/null
    cmake --build "$root/build" -j"$(nproc)"
else
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target cfd-script-manager avantix-standin
fi
