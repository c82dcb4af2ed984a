#!/usr/bin/env bash
# Builds the Debian package from a release build in build-package/ with the
# distribution's hardening flags, and checks it as Debian would: lintian (no
# errors or warnings; docs/building.md says which it leaves) and the AppStream
# validator on its metainfo. Prints the package's path last.
#
#   bash scripts/package-linux.sh
#   sudo apt-get install ./build-package/cfd-script-manager_*_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-package"
bash "$root/scripts/install-packages.sh" cmake make g++ qt6-base-dev libqcustomplot-dev \
    dpkg-dev file lintian appstream desktop-file-utils

# The flags Debian builds its packages with (fortified, stack-protected,
# read-only relocations, bound at start; source paths named from the
# project's root, which is why they are asked for there).
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_STRIP="$root/linux/strip.sh" >/dev/null
cmake --build "$build" -j"$(nproc)" --target cfd-script-manager cfd-askpass cfd-documents

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package="$build/cfd-script-manager_${version}_$(dpkg --print-architecture).deb"
rm -f "$package"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$package" ] || { echo "cpack made no $package" >&2; exit 1; }

# lintian says what it finds (errors, warnings, and the notes below them);
# an error or a warning fails the build.
lintian --info --display-level '>=pedantic' --fail-on error,warning "$package"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$package" "$contents"
appstreamcli validate --no-net --explain "$contents"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$contents"/usr/share/applications/*.desktop
echo "$package"
