# Sourced by the scripts that fetch Debian source packages: makes sure
# `apt-get source` works, with source entries for the archives this machine
# already installs from. $1 is a package to try it with.
ensure_deb_src() {
    local sudo= sources=/etc/apt/sources.list.d/cfd-deb-src.sources list
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    apt-get source --print-uris -qq "$1" >/dev/null 2>&1 && return 0
    for list in /etc/apt/sources.list.d/*.sources; do
        [ "$list" = "$sources" ] && continue
        sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/p; /^Types:/!p' "$list"
        echo
    done | $sudo tee "$sources" >/dev/null
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/cfd-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
}
