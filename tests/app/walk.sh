#!/usr/bin/env bash
# The own-site road in the real application, as a new user walks it, under Xvfb: the program
# starts in an empty home with its local API on, a site is made, a post with two pictures is
# sent, the site's settings change, the post is edited, the site is published; then the post is
# saved as a package, which a second home opens from the desktop while its own application runs;
# the post is changed in the writer and a SIGTERM ends both applications, node and all, in bounded
# time, the writer's text kept in its draft. Files, pages and processes are checked
# at each step; the windows are photographed into tests/app/screenshots/walk-*.png when
# VORLET_WALK_SCREENSHOTS is set.
#
#   walk.sh VORLET_BINARY
set -euo pipefail

vorlet=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)

# In a network namespace of its own, where only the loopback interface exists (the node listens
# on every interface it has), with a D-Bus session, an unlocked keyring and a display of its own.
case ${WALK_STAGE:-} in
'')
    export WALK_STAGE=netns
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net bash "$0" "$@"
    fi
    exec unshare --map-root-user --net bash "$0" "$@"
    ;;
netns)
    ip link set lo up
    # A home of its own for the session, so its keyring is new and opens with the walk's word.
    WALK_SESSION_HOME=$(mktemp -d)
    export WALK_SESSION_HOME HOME=$WALK_SESSION_HOME XDG_DATA_HOME=$WALK_SESSION_HOME/.local/share \
        XDG_CONFIG_HOME=$WALK_SESSION_HOME/.config XDG_RUNTIME_DIR=$WALK_SESSION_HOME/run
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
    export WALK_STAGE=session
    status=0
    dbus-run-session -- bash "$0" "$@" || status=$?
    rm -rf "$WALK_SESSION_HOME"
    exit $status
    ;;
session)
    eval "$(printf walk | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    export WALK_STAGE=display
    exec xvfb-run -a -s "-screen 0 1280x860x24 -nolisten tcp" bash "$0" "$@"
    ;;
esac
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    sleep 2
    for pid in "${pids[@]}" $(nodes_of "$work"); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

step() { echo "== $*"; }
die() {
    echo "FAILED: $*" >&2
    for log in "$work"/*/app.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

# A free port on the loopback interface.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# A PNG picture of one colour, WIDTHxHEIGHT.
picture() {
    python3 - "$1" "$2" "$3" "$4" <<'PY'
import struct, sys, zlib
path, width, height, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
raw = b"".join(b"\x00" + colour * width for _ in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(path, "wb").write(png)
PY
}

# A home of its own: settings with the local API on, its passcode in the secret store, and a
# node repository without bootstrap peers (the program keeps it), so that its node looks up and
# dials no peer off this machine.
make_home() {
    local home=$1 port=$2 node_program
    mkdir -p "$home/.config/Vorlet" "$home/.local/share" "$home/.cache" "$home/Downloads"
    mkdir -p -m 0700 "$home/run"
    node_program=$(ls "$(dirname "$vorlet")"/resources/ipfs-*-0.15.bin | head -n 1)
    mkdir -p "$home/.local/share/Vorlet/Vorlet/ipfs"
    IPFS_PATH="$home/.local/share/Vorlet/Vorlet/ipfs" "$node_program" init >/dev/null || die "node init"
    IPFS_PATH="$home/.local/share/Vorlet/Vorlet/ipfs" "$node_program" config Bootstrap '[]' --json || die "node config"
    cat >"$home/.config/Vorlet/Vorlet.json" <<JSON
{
    "VorletSettingsAPIEnabledKey": true,
    "VorletSettingsAPIPortKey": "$port",
    "VorletSettingsAPIUsernameKey": "Vorlet",
    "VorletSettingsAPIUsesPasscodeKey": true
}
JSON
}

store_passcode() {
    printf '%s' "$(printf '%s' "$1" | base64)" |
        secret-tool store --label="Vorlet API passcode" user VorletSettingsAPIPasscodeKey server app.vorlet.Vorlet type base64
}

# Starts the application in HOME; its pid goes into the variable named by the last argument.
launch() {
    local home=$1 result=$2
    shift 2
    env -u IPFS_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
        "$vorlet" "$@" >>"$home/app.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    printf -v "$result" '%s' "$pid"
}

call() { # PORT PATH CURL-ARGUMENTS...: prints the body; fails unless the status is 2xx
    local port=$1 path=$2 reply status
    shift 2
    reply=$(curl -s --max-time 120 -u "Vorlet:$passcode" "$@" -w '\n%{http_code}' "http://127.0.0.1:$port$path") ||
        die "no answer from $path"
    status=${reply##*$'\n'}
    case $status in 2??) ;; *) die "$path answered $status: ${reply%$'\n'*}" ;; esac
    printf '%s' "${reply%$'\n'*}"
}

wait_for() { # SECONDS DESCRIPTION COMMAND...
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq $((seconds * 5))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    die "$what (after ${seconds}s)"
}

json() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }

shot() { # the whole screen, as the user sees it, in the colour scheme of VORLET_COLOR_SCHEME
    [ -n "${VORLET_WALK_SCREENSHOTS:-}" ] || return 0
    mkdir -p "$here/screenshots"
    sleep 1.5
    ffmpeg -v error -y -f x11grab -video_size 1280x860 -i "$DISPLAY" -frames:v 1 \
        "$here/screenshots/walk-$1-${VORLET_COLOR_SCHEME:-light}.png" || echo "no screenshot of $1" >&2
}

# The node processes started for HOME (their repository, IPFS_PATH, lies in it).
nodes_of() {
    local proc
    for proc in /proc/[0-9]*; do
        if { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -q "^IPFS_PATH=$1/"; then
            basename "$proc"
        fi
    done
}
has_node() { [ -n "$(nodes_of "$1")" ]; }
no_node() { [ -z "$(nodes_of "$1")" ]; }
ended() { # gone, or a zombie waiting for this script
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}

passcode=walk-$(date +%s)-$$
store_passcode "$passcode"
[ "$(secret-tool lookup user VorletSettingsAPIPasscodeKey)" = "$(printf '%s' "$passcode" | base64)" ] ||
    die "the secret store did not keep the passcode"
picture "$work/harbour.png" 640 420 3a7bd5
picture "$work/boats.png" 320 240 e07a5f

# --- the first home ---------------------------------------------------------------------------
homeA=$work/a
portA=$(free_port)
make_home "$homeA" "$portA"
step "start the application in an empty home"
launch "$homeA" appA
wait_for 90 "the local API answers" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$portA/v0/ping"
library=$homeA/Documents/Vorlet
[ -d "$library" ] || die "no library folder in the new home"
wait_for 60 "the node runs" has_node "$homeA"
shot 1-empty

step "a site of spaces is refused; a real one is made"
reply=$(curl -s -u "Vorlet:$passcode" -F "name=   " -w '%{http_code}' -o /dev/null "http://127.0.0.1:$portA/v0/vorlets/my")
[ "$reply" = 400 ] || die "a site named with spaces was taken ($reply)"
site=$(call "$portA" /v0/vorlets/my -F "name=Harbour Notes" -F "about=Boats and weather." | json 'd["description"]')
[ -f "$library/My/$site/vorlet.json" ] || die "no site record for $site"
wait_for 60 "the site's home page" test -f "$library/Public/$site/index.html"
grep -q "Harbour Notes" "$library/Public/$site/index.html" || die "the home page lacks the site's name"
shot 2-site

step "a post with two pictures"
post=$(call "$portA" "/v0/vorlets/my/$site/articles" -F "title=Morning at the harbour" \
    -F "content=The boats came in early." -F "attachment=@$work/harbour.png;type=image/png" \
    -F "attachment=@$work/boats.png;type=image/png" | json 'd["description"]')
[ -f "$library/My/$site/Articles/$post.json" ] || die "no article record for $post"
page=$library/Public/$site/$post/index.html
wait_for 60 "the post's page" test -f "$page"
for file in harbour.png boats.png; do
    [ -f "$library/Public/$site/$post/$file" ] || die "$file is not in the post's public folder"
done
wait_for 60 "the post's grid picture" test -f "$library/Public/$site/$post/_grid.png"
grep -q "Morning at the harbour" "$page" || die "the post's page lacks its title"
shot 3-post

step "the site's settings change"
call "$portA" "/v0/vorlets/my/$site" -F "about=Boats, weather and the tide." >/dev/null
wait_for 60 "the record keeps the new description" grep -q "the tide" "$library/My/$site/vorlet.json"
wait_for 60 "the home page shows it" grep -q "the tide" "$library/Public/$site/index.html"

step "the post is edited"
call "$portA" "/v0/vorlets/my/$site/articles/$post" -F "title=Morning at the harbour, again" \
    -F "content=The boats came in early, and left late." -F "attachment=@$work/harbour.png;type=image/png" \
    -F "attachment=@$work/boats.png;type=image/png" >/dev/null
wait_for 60 "the page shows the edit" grep -q "left late" "$page"
grep -q "Morning at the harbour, again" "$library/My/$site/Articles/$post.json" || die "the record lacks the new title"
shot 4-edited

step "the site is published"
call "$portA" "/v0/vorlets/my/$site/publish" -X POST >/dev/null
wait_for 120 "the site has a published CID" grep -q '"lastPublishedCID"' "$library/My/$site/vorlet.json"

# The post as a package, as "Save as Post Data File" writes it: a copy of its public folder.
package=$work/out/Morning.post
mkdir -p "$package"
cp -R "$library/Public/$site/$post/." "$package/"
[ -f "$package/article.json" ] || die "the post's public folder has no article.json"

# --- the second home --------------------------------------------------------------------------
homeB=$work/b
portB=$(free_port)
make_home "$homeB" "$portB"
step "a second home starts and gets a site"
launch "$homeB" appB
wait_for 90 "the second API answers" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$portB/v0/ping"
libraryB=$homeB/Documents/Vorlet
other=$(call "$portB" /v0/vorlets/my -F "name=Second Home" | json 'd["description"]')

step "the package, opened from the desktop, is imported into the only site"
launch "$homeB" handover "$package"
wait_for 30 "the later launch hands over and ends" ended "$handover"
wait_for 90 "the imported post is in the second site" \
    bash -c "ls '$libraryB/My/$other/Articles/'*.json | grep -q ."
imported=$(basename "$(ls "$libraryB/My/$other/Articles/"*.json | head -n1)" .json)
[ "$imported" != "$post" ] || die "the import kept the old id"
wait_for 60 "the imported post's page" test -f "$libraryB/Public/$other/$imported/index.html"
[ -f "$libraryB/Public/$other/$imported/_grid.png" ] || die "the imported post has no grid picture"
shot 5-imported

# --- the writer, and SIGTERM ----------------------------------------------------------------
step "the imported post opens in the writer and is changed there"
# The second application's window is the top one: its grid's first tile, its menu's first item.
windows_before=$(xdotool search --onlyvisible --class vorlet | wc -l)
writer_shows() { [ "$(xdotool search --onlyvisible --class vorlet | wc -l)" -gt "$windows_before" ]; }
for attempt in 1 2 3 4; do
    sleep 2 # the grid settles after the import's selection
    xdotool mousemove 340 140 click 3
    sleep 1.5
    xdotool key Down Return
    for _ in $(seq 50); do
        writer_shows && break 2
        sleep 0.2
    done
    xdotool key Escape
done
writer_shows || die "the writer window shows (after $attempt tries)"
sleep 2
writer=$(xdotool search --onlyvisible --class vorlet | tail -n1)
xdotool windowfocus --sync "$writer" 2>/dev/null || true
word="Dusk$$"
xdotool type --delay 30 " $word"
shot 6-writer
drafts=$libraryB/My/$other
wait_for 30 "the writer keeps the typing in the post's draft" grep -rqs "$word" "$drafts" --include=Draft.json

for run in "A:$appA:$homeA" "B:$appB:$homeB"; do
    IFS=: read -r name pid home <<<"$run"
    step "SIGTERM ends application $name in bounded time"
    kill -TERM "$pid"
    wait_for 45 "application $name ends" ended "$pid"
    wait_for 15 "the node of $name ends" no_node "$home"
done
grep -rqs "$word" "$drafts" --include=Draft.json || die "the writer's text was lost at the signal"
echo "walk passed"
