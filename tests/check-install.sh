#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where.
#   check-install.sh <build directory> [configuration]
set -euo pipefail
build=$1
config=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" ${config:+--config "$config"} >/dev/null

failed=0
check() { if ! "$@"; then echo "FAIL: $*"; failed=1; fi; }

check test -x "$prefix/bin/cfd-script-manager"
check test -x "$prefix/libexec/cfd-script-manager/cfd-askpass" # started by ssh only, never from a menu
check test ! -e "$prefix/bin/cfd-askpass"
entry="$prefix/share/applications/cfd-script-manager.desktop"
check desktop-file-validate "$entry"
check grep -qx 'Name=CFD Script Manager' "$entry"
check grep -qx 'Exec=cfd-script-manager %f' "$entry" # a file opened with it goes in the path field
check grep -qx 'MimeType=text/x-cfd-script;' "$entry" # offered for .script files, never for .py
mime="$prefix/share/mime/packages/cfd-script-manager.xml"
check xmllint --noout "$mime"
check grep -q '<glob pattern="\*.script"/>' "$mime"
check test "$(grep -c '<glob ' "$mime")" = 1
# As the desktop sees them once its databases are brought up to date.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1
update-desktop-database "$prefix/share/applications" >/dev/null
check grep -qx '50:text/x-cfd-script:\*.script' "$prefix/share/mime/globs2"
check grep -qx 'text/x-cfd-script=cfd-script-manager.desktop;' "$prefix/share/applications/mimeinfo.cache"
check test "$(grep -c 'cfd-script-manager' "$prefix/share/applications/mimeinfo.cache")" = 1
check grep -qx 'Icon=cfd-script-manager' "$entry"
check test -f "$prefix/share/icons/hicolor/scalable/apps/cfd-script-manager.svg"
for size in 16 32 48 64 96 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/cfd-script-manager.png"
    check test "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}"
done
# What software centres and man read, and the documents.
check appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.kelvarin.cfd_script_manager.metainfo.xml"
check grep -q "<release version=\"$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")\"" \
    "$prefix/share/metainfo/com.kelvarin.cfd_script_manager.metainfo.xml"
check eval '[ -z "$(zcat "$prefix/share/man/man1/cfd-script-manager.1.gz" | groff -man -ww -z 2>&1)" ]'
for document in README.md.gz changelog.gz copyright docs/runs.md.gz docs/plot.md.gz docs/sweeps.md.gz \
                docs/cluster.md.gz docs/editor.md.gz docs/settings.md.gz docs/layout.md.gz; do
    check test -s "$prefix/share/doc/cfd-script-manager/$document"
done
exit $failed
