#!/usr/bin/env bash
# Installs the built package with apt, starts both editions from their installed names under Xvfb,
# checks each one's title and one thing only that edition does, then purges the package and checks
# that none of its files is left. Run by CTest with the build folder as its argument.
set -euo pipefail
build=$1
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
for tool in Xvfb xdotool dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
deb=$(ls "$(cd "$build" && pwd)"/vorlet_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no package in $build (scripts/package.sh makes it)"; exit 1; }

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    if dpkg-query -W -f='${Status}' vorlet 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vorlet >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -n 40 "$work/app.log"; exit 1; }

if dpkg-query -W -f='${Status}' vorlet 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vorlet >/dev/null
fi
# The dependencies worked out by shlibdeps are what this build linked: all of them are here.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt-get install $deb"; }
echo "installed $(dpkg-query -W -f='${Package} ${Version}' vorlet)"

depends=$(dpkg-query -W -f='${Depends}' vorlet)
for library in libqt6core6 libqt6webenginecore6 libssl3; do
    case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
for path in /usr/bin/vorlet /usr/bin/Tindrel; do
    [ "$(readlink -f "$path")" = /usr/lib/vorlet/vorlet ] || fail "$path does not lead to /usr/lib/vorlet/vorlet"
done
[ -x /usr/lib/vorlet/resources/ipfs-amd64-0.15.bin ] || [ -x /usr/lib/vorlet/resources/ipfs-arm64-0.15.bin ] \
    || fail "the node program is not in /usr/lib/vorlet/resources"
for entry in net.vorlet.Tindrel net.vorlet.Vorlet; do
    desktop-file-validate "/usr/share/applications/$entry.desktop" || fail "$entry.desktop is not valid"
done
[ -f /usr/share/icons/hicolor/48x48/apps/net.vorlet.Vorlet.png ] || fail "no 48x48 icon"
[ -f /usr/share/mime/application/x-vorlet-post.xml ] || fail "the MIME database does not know post packages"

# Xvfb takes a free display number itself and writes it out once it serves it: a number chosen
# here could be the server of another test running beside this one, gone when that test ends.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec {display_fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# A window whose title matches, within the given seconds.
wait_window() {
    local pattern=$1 seconds=$2
    for _ in $(seq $((seconds * 5))); do
        if xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# Focuses the window whose title matches and presses the keys there. A window found can still
# go before the keys reach it (the first window of a launch is replaced as it settles): then
# the search is made again, for up to ten seconds.
press_in() {
    local pattern=$1 keys=$2 window
    for _ in $(seq 50); do
        window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$window" ] && xdotool windowfocus --sync "$window" key --clearmodifiers "$keys" 2>/dev/null; then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# One edition: its main window's title, and the "Import Site" panel, whose message differs.
run_edition() {
    local name=$1 title=$2 panel=$3
    local home="$work/home-$name"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    # The node's repository made ahead with no bootstrap peers: the program keeps it, and its
    # node dials no peer off this machine. The run's dial guard goes with the program.
    local repo="$home/.local/share/Vorlet/Vorlet/ipfs" node_program
    node_program=$(ls /usr/lib/vorlet/resources/ipfs-*-0.15.bin | head -n 1)
    mkdir -p "$repo"
    IPFS_PATH="$repo" "$node_program" init >/dev/null || fail "$name: node init"
    IPFS_PATH="$repo" "$node_program" config Bootstrap '[]' --json || fail "$name: node config"
    local guard=(LD_PRELOAD="${LD_PRELOAD:-}" VORLET_DIAL_LOG="${VORLET_DIAL_LOG:-}")
    env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        QTWEBENGINE_DISABLE_SANDBOX=1 DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" "${guard[@]}" \
        "/usr/bin/$name" >"$work/app.log" 2>&1 &
    app=$!
    # The title may go on with the selection's subtitle: "Tindrel — Today".
    wait_window "^$title(\$| )" 60 || fail "$name: no window titled \"$title\""
    press_in "^$title(\$| )" ctrl+shift+i || fail "$name: its window took no keys"
    wait_window "^$panel\$" 20 || fail "$name: Import Site did not open \"$panel\""
    press_in "^$panel\$" Escape || fail "$name: the panel took no keys"
    # A launch under the other name is handed to the running application: one library, one node.
    local other=vorlet
    [ "$name" = vorlet ] && other=Tindrel
    env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "${guard[@]}" \
        timeout 30 "/usr/bin/$other" >>"$work/app.log" 2>&1 || fail "$name: a launch of $other was not handed over"
    local node
    node=$(pgrep -P "$app" -f ipfs- || true)
    kill -TERM "$app"
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$app" 2>/dev/null && fail "$name did not end on SIGTERM"
    wait "$app" || fail "$name ended with status $?"
    app=""
    for pid in $node; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && fail "$name: its node outlived it"
    done
    echo "$name: window \"$title\", Import Site asks \"$panel\""
}
run_edition Tindrel "Tindrel" "Choose Tindrel Site to Import"
run_edition vorlet "Vorlet" "Choose Vorlet Data to Import"

# Purged, the package leaves none of its files behind.
dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's|^\./|/|' -e 's|/$||' >"$work/files"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vorlet >/dev/null
left=""
while read -r path; do
    [ -z "$path" ] && continue
    if [ -L "$path" ] || [ -f "$path" ]; then
        left="$left $path"
    fi
done <"$work/files"
for folder in /usr/lib/vorlet /usr/share/doc/vorlet; do
    [ -e "$folder" ] && left="$left $folder"
done
[ -f /usr/share/mime/application/x-vorlet-post.xml ] && left="$left (MIME database entry)"
[ -z "$left" ] || fail "left behind after purge:$left"
