#!/usr/bin/env bash
# Builds Qt for Windows (qtbase, the host's version) from Debian's own source
# package with mingw-w64, once per machine: the installed result is cached
# under /var/cache, keyed by the Qt version, the configure options and the
# toolchain file, and reused while it is there. Prints the installed prefix.
#
#   qt-windows.sh            build if needed, print the prefix
#   qt-windows.sh --prefix   print the prefix the cache would have, build nothing
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
options=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_printsupport=ON
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_libjpeg=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_png=OFF -DFEATURE_system_textmarkdownreader=OFF
)
key=$( (echo "$version"; printf '%s\n' "${options[@]}"; cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -1) \
      | sha256sum | cut -c1-16)
prefix=/var/cache/cfd-script-manager/qt-windows-${version%%+*}-$key

# qt-cmake loads the toolchain Qt was built with from where it was then; give
# the cache a copy of its own, so that any checkout can use it.
adopt_toolchain() {
    install -D -m 644 "$toolchain" "$prefix/lib/cmake/cfd/mingw-w64-x86_64.cmake"
    sed -i "s|[^\"]*/mingw-w64-x86_64.cmake|$prefix/lib/cmake/cfd/mingw-w64-x86_64.cmake|" \
        "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
}

if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$prefix/.complete" ]; then
    [ -f "$prefix/lib/cmake/cfd/mingw-w64-x86_64.cmake" ] || adopt_toolchain
    echo "$prefix"
    exit 0
fi

# shellcheck source=deb-src.sh
source "$root/scripts/deb-src.sh"
ensure_deb_src qt6-base

work=$(mktemp -d /var/tmp/cfd-qt-windows.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "Building Qt $version for Windows into $prefix (about 40 minutes on two cores)" >&2
(cd "$work" && apt-get source -qq qt6-base >/dev/null 2>&1)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
[ -n "$source_dir" ] || { echo "apt-get source qt6-base gave no source tree" >&2; exit 1; }

rm -rf "$prefix"
cmake -S "$source_dir" -B "$work/build" "${options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -60 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
adopt_toolchain
touch "$prefix/.complete"
echo "$prefix"
