#!/usr/bin/env bash
# The clean Debian 12 root that the package test installs the package into:
#   clean-root.sh BUILD [DEB]
# Made once with mmdebstrap (apt, and the X server and xdotool that the test drives the windows
# with) from the apt sources and the Acquire settings of this machine, and kept in
# BUILD/debian-root, where a later run takes it up again. Then the dependencies of the package
# are downloaded into the root's apt cache: the test itself reaches no other machine, and
# installs the package with apt from there. It runs before the tests (scripts/test.sh), as it
# needs Debian's package registry.
# Nothing is made without root, mmdebstrap or the registry: the reason goes to
# BUILD/debian-root/unavailable and the package test skips saying so. Any other failure goes to
# BUILD/debian-root/failed, and the package test fails with it.
set -uo pipefail
build=$(cd "$1" && pwd)
deb=${2:-$(ls "$build"/vorlet_*.deb 2>/dev/null | head -n 1)}
dest=$build/debian-root
root=$dest/bookworm
mkdir -p "$dest"
rm -f "$dest/unavailable" "$dest/failed"
unavailable() {
    echo "$*" >"$dest/unavailable"
    echo "The package test's Debian root is not ready: $*. The package test skips."
    exit 0
}
failed() {
    echo "$*" >"$dest/failed"
    echo "The package test's Debian root is not ready: $*"
    exit 0
}
# Errors of apt and mmdebstrap that mean the registry could not be reached.
unreachable() {
    grep -qE "Temporary failure resolving|Could not resolve|Could not connect|Failed to fetch|Unable to connect|Connection (timed out|refused)|No route to host|Network is unreachable" "$1"
}
[ "$(id -u)" -eq 0 ] || unavailable "making it needs root"
command -v mmdebstrap >/dev/null || unavailable "mmdebstrap is not installed (scripts/setup.sh installs it)"

# The machine reaches the registry through its own apt sources and settings (a mirror, a proxy,
# a snapshot whose Release files are past their date): the root gets the same.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || unavailable "this machine has no apt sources"
# Only whole one-line settings ("Acquire::http::Proxy "...";"), not the lines of a block.
grep -hE '^[[:space:]]*Acquire::[^[:space:]{]+[[:space:]]+"[^"]*";[[:space:]]*$' /etc/apt/apt.conf /etc/apt/apt.conf.d/* \
    2>/dev/null >"$dest/apt-acquire.conf.new" || true
mv "$dest/apt-acquire.conf.new" "$dest/apt-acquire.conf"
packages=xvfb,xdotool,procps
stamp=$( { echo "bookworm apt $packages"; cat "${sources[@]}" "$dest/apt-acquire.conf"; } | sha256sum | cut -d' ' -f1)

if [ ! -x "$root/usr/bin/apt-get" ] || [ "$(cat "$dest/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$root" "$root.new" "$dest/stamp"
    started=$(date +%s)
    if ! mmdebstrap --variant=apt --mode=root --include="$packages" --skip=cleanup/apt/lists \
        --aptopt="$dest/apt-acquire.conf" bookworm "$root.new" "${sources[@]}" >"$dest/mmdebstrap.log" 2>&1; then
        rm -rf "$root.new"
        unreachable "$dest/mmdebstrap.log" && unavailable "Debian's package registry could not be reached (see $dest/mmdebstrap.log)"
        failed "mmdebstrap failed (see $dest/mmdebstrap.log)"
    fi
    mv "$root.new" "$root"
    echo "$stamp" >"$dest/stamp"
    echo "Made the package test's Debian root in $(($(date +%s) - started)) s: $root"
fi

[ -n "$deb" ] && [ -f "$deb" ] || failed "no package in $build (scripts/package.sh makes it)"
# The package's dependencies into the root's cache, by the apt of this machine working on the
# root's files (its name lookups and routes are this machine's). Nothing is installed. With them
# the services the check for updates talks to: PackageKit, polkit and the system bus.
apt_root=(-o Dir="$root" -o Dir::State::Status="$root/var/lib/dpkg/status" -o Dir::Cache="$root/var/cache/apt")
if ! DEBIAN_FRONTEND=noninteractive apt-get "${apt_root[@]}" install --download-only -y -qq \
    --no-install-recommends "$deb" packagekit polkitd dbus >"$dest/download.log" 2>&1; then
    unreachable "$dest/download.log" && unavailable "Debian's package registry could not be reached (see $dest/download.log)"
    failed "the package's dependencies could not be downloaded (see $dest/download.log)"
fi
exit 0
