#!/usr/bin/env bash
# Inside the package test's namespaces: enter-root.sh BASE WORK. Lays a writable layer over the
# clean root BASE (which stays as it is, for the next run), mounts what the programs there need,
# and runs WORK/in-root.sh in it. Checks that need the tools of this machine run here, outside
# the root.
set -euo pipefail
base=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
ip link set lo up
root=$work/root
mkdir -p "$work/upper" "$work/layer" "$root"
if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/layer" "$root" 2>/dev/null; then
    cp -a "$base/." "$root/" # no overlay file system here: a copy
fi
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mkdir -p "$root/tmp/test"
cp -a "$work/vorlet.deb" "$work/packagecheck" "$work/in-root.sh" "$work/media" "$work/repo" "$root/tmp/test/"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_root bash /tmp/test/in-root.sh install
# The launcher entries, checked with this machine's validator.
for entry in net.vorlet.Tindrel net.vorlet.Vorlet; do
    desktop-file-validate "$root/usr/share/applications/$entry.desktop" || fail "$entry.desktop is not valid"
done
# The site links Share hands out ("vorlet://" and a name) open the installed program.
grep -q '^MimeType=.*x-scheme-handler/vorlet;' "$root/usr/share/applications/net.vorlet.Vorlet.desktop" ||
    fail "net.vorlet.Vorlet.desktop does not take vorlet:// links"
grep -q '^Exec=vorlet %U$' "$root/usr/share/applications/net.vorlet.Vorlet.desktop" ||
    fail "net.vorlet.Vorlet.desktop does not pass links to the program"
in_root bash /tmp/test/in-root.sh run
# PackageKit takes the network to be down without a route off loopback, and then refuses to
# refresh the package lists or download a package ("whilst offline"), local sources too: a pair
# of linked interfaces inside this namespace gives it a default route, which leads nowhere but to
# the pair's other end.
ip link add vorlet0 type veth peer name vorlet1 2>/dev/null || ip link add vorlet0 type dummy ||
    fail "no network interface for PackageKit's online check could be made"
ip addr add 10.231.0.1/30 dev vorlet0
ip link set vorlet0 up
ip link show vorlet1 >/dev/null 2>&1 && ip link set vorlet1 up
ip route add default dev vorlet0
in_root bash /tmp/test/in-root.sh updates
in_root bash /tmp/test/in-root.sh remove
