#!/usr/bin/env bash
# The package test: package-test.sh BUILD CHECKER. Installs the built package with apt into a
# clean Debian 12 root of its own (tests/package/clean-root.sh makes it, with the package's
# dependencies in its apt cache), never into this machine, and runs there, in namespaces of its
# own (mounts, processes, and a network of loopback only): both editions from their installed
# names under an X server of the root, the checker program (symbols, pictures, audio, video,
# site avatars) against what the package's dependencies installed, the check for updates through
# a real PackageKit against a local repository that holds the package under a higher version,
# then apt-get remove and purge, after which none of the package's files may be left. Run by CTest.
set -euo pipefail
build=$(cd "$1" && pwd)
checker=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "the Debian root of the test is entered through namespaces, which needs root"
dest=$build/debian-root
[ -f "$dest/unavailable" ] && skip "no clean Debian root: $(cat "$dest/unavailable")"
[ -f "$dest/failed" ] && fail "no clean Debian root: $(cat "$dest/failed")"
[ -x "$dest/bookworm/usr/bin/apt-get" ] \
    || skip "no clean Debian root in $dest: tests/package/clean-root.sh $build makes it (scripts/test.sh runs it first)"
for tool in unshare chroot mount ip ffmpeg desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
deb=$(ls "$build"/vorlet_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $build (scripts/package.sh makes it)"
[ -x "$checker" ] || fail "no checker program at $checker"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What the checks play and show: pictures of the two formats that need the image plugins, a
# short H.264/AAC video and an MP3, as posts carry them.
media=$work/media
mkdir -p "$media"
make_media() {
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x64:rate=1" -frames:v 1 "$media/picture.webp" &&
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x64:rate=1" -frames:v 1 "$media/picture.tiff" &&
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=160x120:rate=25" -f lavfi -i "sine=frequency=440" -t 4 \
        -c:v libx264 -pix_fmt yuv420p -c:a aac "$media/video.mp4" &&
    ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440" -t 4 -c:a libmp3lame "$media/audio.mp3"
}
make_media || fail "ffmpeg could not make the test's media"
# The checker without its debug sections: the root gets a copy, the build keeps its own.
objcopy --strip-debug "$checker" "$work/packagecheck" 2>/dev/null || cp "$checker" "$work/packagecheck"
cp "$deb" "$work/vorlet.deb"
# The same package under a higher version, in a local apt repository (a folder with its index):
# what the installed program's check for updates finds there and installs.
make_update_repository() {
    local unpacked=$work/unpacked repo=$work/repo version next file
    version=$(dpkg-deb -f "$deb" Version)
    next=$(echo "$version" | awk -F. '{ printf "%d.%d.0", $1, $2 + 1 }')
    dpkg-deb -R "$deb" "$unpacked"
    sed -i "s/^Version: .*/Version: $next/" "$unpacked/DEBIAN/control"
    mkdir -p "$repo"
    file=vorlet_${next}_$(dpkg-deb -f "$deb" Architecture).deb
    dpkg-deb --root-owner-group -b "$unpacked" "$repo/$file" >/dev/null
    rm -rf "$unpacked"
    {
        dpkg-deb -f "$repo/$file" | sed '/^$/d' # its fields end with an empty line
        echo "Filename: ./$file"
        echo "Size: $(stat -c %s "$repo/$file")"
        echo "SHA256: $(sha256sum "$repo/$file" | cut -d' ' -f1)"
        echo
    } >"$repo/Packages"
    {
        echo "Origin: vorlet-test"
        echo "Label: vorlet-test"
        echo "Date: $(date -u -R)"
        echo "SHA256:"
        echo " $(sha256sum "$repo/Packages" | cut -d' ' -f1) $(stat -c %s "$repo/Packages") Packages"
    } >"$repo/Release"
    echo "$next" >"$repo/version"
}
make_update_repository || fail "the package under a higher version could not be made"
cp "$here/in-root.sh" "$work/in-root.sh"

# A process namespace of its own ends every process of the root with its first one; the mounts
# go with the mount namespace, and the network namespace has loopback only. The dial guard of
# the run stays outside: the root has no copy of it, and its network reaches nothing anyway.
env -u LD_PRELOAD unshare --mount --net --pid --fork --kill-child --propagation private \
    bash "$here/enter-root.sh" "$dest/bookworm" "$work"
