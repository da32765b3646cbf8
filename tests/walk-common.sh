# Sourced by the walks (tests/*/walk.sh): the real application as a user meets it, run from the
# walk's first argument (the program, or its "Tindrel" link: the name picks the edition). The
# walk runs again inside a network namespace of its own with only loopback, a private D-Bus
# session with an unlocked keyring, and its own X server with a window manager; then come the
# helpers that start the application in homes of its own and drive its windows with xdotool.
# The sourcing script sets -euo pipefail first; `here` is its folder.
# The name is kept as given (not resolved through a link): it picks the edition.
vorlet=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "$(basename "$vorlet")" = Tindrel ]; then
    edition=Tindrel new_site_title="New Site" import_title="Choose Tindrel Site to Import"
else
    edition=Vorlet new_site_title="New Site" import_title="Choose Vorlet Data to Import"
fi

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
    exec xvfb-run -a -e "$WALK_SESSION_HOME/xvfb.log" -s "-screen 0 1280x860x24 -nolisten tcp" bash "$0" "$@"
    ;;
esac
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# shellcheck source=tests/windowmanager.sh
source "$here/../windowmanager.sh"

work=$(mktemp -d)
# The applications launched, by pid, with the start time the kernel gave each. An application
# that ended was reaped at once, and on a busy machine its pid soon belongs to another process
# (a node of another test, say): a signal goes to a pid only while it is still the same process.
declare -A started=()
start_time() { # PID: the process's start time in clock ticks since boot, or nothing once it is gone
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) } # past the command name, which may hold spaces and parentheses
    read -ra fields <<<"$stat"
    echo "${fields[19]}" # the 22nd field
}
signal() { # SIGNAL PID: sends SIGNAL to the launched application PID if it still runs
    local now
    now=$(start_time "$2")
    [ -n "$now" ] && [ "$now" = "${started[$2]:-}" ] && kill "-$1" "$2" 2>/dev/null
}
cleanup() {
    local pid
    for pid in "${!started[@]}"; do
        signal TERM "$pid" || true
    done
    sleep 2
    for pid in "${!started[@]}"; do
        signal KILL "$pid" || true
    done
    for pid in $(nodes_of "$work"); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    if [ -n "${prewarm_pid:-}" ]; then kill "$prewarm_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap 'cleanup; stop_window_manager' EXIT
start_window_manager "$WALK_SESSION_HOME"

step() { echo "== $*"; }
die() {
    echo "FAILED: $*" >&2
    peek failed
    for log in "$work"/*/app.log "$WALK_SESSION_HOME/xvfb.log"; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

# A free port on the loopback interface.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# The walk's own gateway on loopback, which a publish warms instead of a public one: make_home
# writes its address (prewarm_gateway) into the settings. Each request is noted as a line of its
# Host header and path in LOG and answered 404; the gateway ends with the walk.
start_prewarm_gateway() { # LOG
    local port
    port=$(free_port)
    python3 - "$port" "$1" <<'PY' &
import http.server, sys
log = open(sys.argv[2], "a", buffering=1)
class Gateway(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write(self.headers.get("Host", "") + self.path + "\n")
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Gateway).serve_forever()
PY
    prewarm_pid=$!
    prewarm_gateway=http://127.0.0.1:$port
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
    # With prewarm_gateway set (a walk's own gateway on loopback), a publish warms it instead of
    # asking public gateways.
    local gateway=
    [ -n "${prewarm_gateway:-}" ] && gateway=$',\n    "VorletSettingsPrewarmGatewayAddress": "'"$prewarm_gateway"'"'
    cat >"$home/.config/Vorlet/Vorlet.json" <<JSON
{
    "VorletSettingsAPIEnabledKey": true,
    "VorletSettingsAPIPortKey": "$port",
    "VorletSettingsAPIUsernameKey": "Vorlet",
    "VorletSettingsAPIUsesPasscodeKey": true$gateway
}
JSON
}

# The secret store's service the application uses (its default, or the test's own).
keychain_service=${VORLET_KEYCHAIN_SERVICE:-app.vorlet.Vorlet}

store_passcode() {
    printf '%s' "$(printf '%s' "$1" | base64)" |
        secret-tool store --label="Vorlet API passcode" user VorletSettingsAPIPasscodeKey server "$keychain_service" type base64
}

# Starts the application in HOME; its pid goes into the variable named by the last argument.
launch() {
    local home=$1 result=$2
    shift 2
    env -u IPFS_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
        "$vorlet" "$@" >>"$home/app.log" 2>&1 &
    local pid=$!
    started[$pid]=$(start_time "$pid")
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
ended() { # the launched application PID is gone (its pid may be another process's by now), or a zombie
    local state
    [ "$(start_time "$1")" = "${started[$1]:-}" ] || return 0
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}


# --- driving the windows ------------------------------------------------------------------------
# Sets the variable named first to the id of the shown window of application PID whose title is
# TITLE (a pattern), other than window EXCEPT, once it shows.
find_window() { # VARIABLE SECONDS PID TITLE [EXCEPT]
    local found
    for _ in $(seq $(($2 * 5))); do
        found=$(xdotool search --all --onlyvisible --pid "$3" --name "$4" 2>/dev/null | grep -vx "${5:-none}" | tail -n1 || true)
        if [ -n "$found" ]; then
            printf -v "$1" '%s' "$found"
            return 0
        fi
        sleep 0.2
    done
    die "the window \"$4\" shows (after $2s)"
}
shown() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -qx "$2"; }
not_shown() { ! shown "$@"; }
window_count() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
more_windows() { [ "$(window_count "$1")" -gt "$2" ]; }
# A click at X, Y of WINDOW: from its left and top edges, or from its right and bottom edges when
# negative.
click() { # WINDOW X Y [BUTTON]
    local WIDTH HEIGHT x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
    [ "$x" -lt 0 ] && x=$((WIDTH + x))
    [ "$y" -lt 0 ] && y=$((HEIGHT + y))
    xdotool mousemove --sync --window "$1" "$x" "$y" click "${4:-1}"
}
# Opens the context menu at X, Y of WINDOW of application PID and clicks its item whose middle
# lies OFFSET pixels below the menu's top edge. Items are counted by place, not by keys: the
# keys skip items that are off for the moment ("Publishing"), so they would land elsewhere.
menu_item() { # PID WINDOW X Y OFFSET
    local pid=$1 before menu= attempt
    before=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort)
    # A press that lands while the last menu is still closing opens none: pressed again then.
    for attempt in 1 2 3; do
        click "$2" "$3" "$4" 3
        for _ in $(seq 15); do
            menu=$(comm -13 <(printf '%s\n' "$before") <(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort) | tail -n1)
            [ -n "$menu" ] && break 2
            sleep 0.2
        done
    done
    [ -n "$menu" ] || die "the context menu shows"
    click "$menu" 40 "$5"
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; }
typed() { xdotool type --delay 25 -- "$1"; }
# The path typed into a file panel's name field, taken with Return; the panel must close. Keys
# sent while the panel still sets itself up, or a Return that the path field's completion list
# takes for itself, leave it open: then the path is typed again, while the panel still shows.
answer_panel() { # PID WINDOW PATH
    local try
    for try in 1 2 3; do
        shown "$1" "$2" || return 0
        focus "$2"
        xdotool key ctrl+a
        typed "$3"
        xdotool key Return
        for _ in $(seq 50); do
            not_shown "$1" "$2" && return 0
            sleep 0.2
        done
        peek "panel-$try"
    done
    die "the file panel takes $3"
}
peek() { # the screen as it is into VORLET_WALK_DEBUG, when set: what a failure saw
    [ -n "${VORLET_WALK_DEBUG:-}" ] || return 0
    mkdir -p "$VORLET_WALK_DEBUG"
    ffmpeg -v error -y -f x11grab -video_size 1280x860 -i "$DISPLAY" -frames:v 1 "$VORLET_WALK_DEBUG/$1.png" || true
}

