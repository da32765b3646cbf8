#!/usr/bin/env bash
# Inside the package test's clean Debian root: in-root.sh install | run | remove. The package and
# the test's files are in /tmp/test; the network is loopback only.
set -euo pipefail
test=/tmp/test
fail() { echo "FAIL: $*"; [ -f "$test/app.log" ] && tail -n 40 "$test/app.log"; exit 1; }

install_package() {
    # From the root's cache only (its network reaches no registry; --no-download would also
    # keep apt from taking the package file itself): what apt takes is the package's declared
    # dependencies.
    if ! apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "$test/vorlet.deb" \
        >"$test/apt.log" 2>&1; then
        cat "$test/apt.log"
        grep -qE "Failed to fetch|Unable to fetch|Temporary failure resolving|Could not resolve" "$test/apt.log" \
            && fail "a dependency of the package is not in the root's apt cache (tests/package/clean-root.sh downloads them; scripts/test.sh runs it)"
        fail "apt-get install of the package"
    fi
    echo "installed $(dpkg-query -W -f='${Package} ${Version}' vorlet) with $(grep -c '^Setting up' "$test/apt.log") packages"
    local depends
    depends=$(dpkg-query -W -f='${Depends}' vorlet)
    for library in libqt6core6 libqt6webenginecore6 libssl3; do
        case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
    done
    for path in /usr/bin/vorlet /usr/bin/Tindrel; do
        [ "$(readlink -f "$path")" = /usr/lib/vorlet/vorlet ] || fail "$path does not lead to /usr/lib/vorlet/vorlet"
    done
    [ -x /usr/lib/vorlet/resources/ipfs-amd64-0.15.bin ] || [ -x /usr/lib/vorlet/resources/ipfs-arm64-0.15.bin ] \
        || fail "the node program is not in /usr/lib/vorlet/resources"
    for icon in net.vorlet.Vorlet net.vorlet.Tindrel; do
        [ -f /usr/share/icons/hicolor/48x48/apps/$icon.png ] || fail "no 48x48 icon $icon"
    done
    [ -f /usr/share/mime/application/x-vorlet-post.xml ] || fail "the MIME database does not know post packages"
}

xvfb=""
app=""
services=""
stop_all() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    for pid in $services; do kill "$pid" 2>/dev/null || true; done
}

start_x() {
    # Xvfb takes a free display number itself and writes it out once it serves it.
    exec {display_fd}>"$test/display"
    Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >"$test/xvfb.log" 2>&1 &
    xvfb=$!
    exec {display_fd}>&-
    for _ in $(seq 100); do [ -s "$test/display" ] && break; sleep 0.1; done
    [ -s "$test/display" ] || fail "Xvfb did not start: $(cat "$test/xvfb.log")"
    export DISPLAY=:$(head -n 1 "$test/display")
    for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}

# A window whose title matches, within the given seconds.
wait_window() {
    local pattern=$1 seconds=$2
    for _ in $(seq $((seconds * 5))); do
        xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 && return 0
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

user_env() {
    local home=$1
    echo PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        QTWEBENGINE_DISABLE_SANDBOX=1
}

# One edition: its main window's title, and the "Import Site" panel, whose message differs.
run_edition() {
    local name=$1 title=$2 panel=$3
    local home=$test/home-$name
    mkdir -p -m 0700 "$home/run"
    # The node's repository made ahead with no bootstrap peers: the program keeps it.
    local repo=$home/.local/share/Vorlet/Vorlet/ipfs node_program
    node_program=$(ls /usr/lib/vorlet/resources/ipfs-*-0.15.bin | head -n 1)
    mkdir -p "$repo"
    IPFS_PATH="$repo" "$node_program" init >/dev/null || fail "$name: node init"
    IPFS_PATH="$repo" "$node_program" config Bootstrap '[]' --json || fail "$name: node config"
    # shellcheck disable=SC2046
    env -i $(user_env "$home") "/usr/bin/$name" >"$test/app.log" 2>&1 &
    app=$!
    # The title may go on with the selection's subtitle: "Tindrel — Today".
    wait_window "^$title(\$| )" 60 || fail "$name: no window titled \"$title\""
    press_in "^$title(\$| )" ctrl+shift+i || fail "$name: its window took no keys"
    wait_window "^$panel\$" 20 || fail "$name: Import Site did not open \"$panel\""
    press_in "^$panel\$" Escape || fail "$name: the panel took no keys"
    # A launch under the other name is handed to the running application: one library, one node.
    local other=vorlet
    [ "$name" = vorlet ] && other=Tindrel
    # shellcheck disable=SC2046
    env -i $(user_env "$home") timeout 30 "/usr/bin/$other" >>"$test/app.log" 2>&1 \
        || fail "$name: a launch of $other was not handed over"
    local node=""
    for _ in $(seq 150); do
        node=$(pgrep -P "$app" -f ipfs- || true)
        [ -n "$node" ] && break
        sleep 0.2
    done
    [ -n "$node" ] || fail "$name: its node did not start"
    kill -TERM "$app"
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$app" 2>/dev/null && fail "$name did not end on SIGTERM"
    wait "$app" || fail "$name ended with status $?"
    app=""
    for pid in $node; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && fail "$name: its node outlived it"
    done
    echo "$name: window \"$title\", Import Site asks \"$panel\", its node ran and ended with it"
}

# Presses the keys one after another in the window whose title matches ("alt+h u": the Help
# menu, then its item with the access key U).
press_keys_in() {
    local pattern=$1 window
    shift
    for _ in $(seq 50); do
        window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$window" ] && xdotool windowfocus --sync "$window" key --clearmodifiers --delay 400 "$@" 2>/dev/null; then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# A line in the program's log, within the given seconds.
wait_log() {
    local text=$1 seconds=$2
    for _ in $(seq $((seconds * 5))); do
        grep -aqF -- "$text" "$test/app.log" 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
}

# The check for updates of the installed program, through PackageKit on a system bus of the
# root's own, with polkit deciding for the desktop's user, as on a desktop; the package sources
# are a local repository holding the package under a higher version.
tester_uid=1000
as_tester() {
    # shellcheck disable=SC2046
    setpriv --reuid=$tester_uid --regid=$tester_uid --clear-groups env -i $(user_env "$test/home-tester") "$@"
}

start_package_services() {
    mkdir -p /run/dbus
    dbus-uuidgen --ensure >/dev/null
    dbus-daemon --system --nofork --nopidfile >"$test/dbus.log" 2>&1 &
    system_bus=$!
    services="$services $system_bus"
    for _ in $(seq 50); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
    [ -S /run/dbus/system_bus_socket ] || fail "the system bus did not start: $(cat "$test/dbus.log")"
    /usr/lib/polkit-1/polkitd --no-debug >"$test/polkitd.log" 2>&1 &
    services="$services $!"
    local daemon
    daemon=$(dpkg -L packagekit | grep -E '/packagekitd$' | head -n 1)
    [ -x "$daemon" ] || fail "packagekit brought no packagekitd"
    "$daemon" >"$test/packagekitd.log" 2>&1 &
    services="$services $!"
    for _ in $(seq 100); do
        dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.PackageKit 2>/dev/null | grep -q 'boolean true' &&
        dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && return 0
        sleep 0.2
    done
    fail "PackageKit and polkit did not come on the system bus: $(tail -n 5 "$test/packagekitd.log" "$test/polkitd.log")"
}

# The bus starts PackageKit on demand (and the daemon may end and be started again, after an
# update of packages): its activation file goes first, then whoever owns its name.
stop_packagekit() {
    local owner
    rm -f /usr/share/dbus-1/system-services/org.freedesktop.PackageKit.service
    kill -HUP "$system_bus" # it reads its service files again
    for _ in $(seq 100); do
        owner=$(dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.PackageKit 2>/dev/null |
            awk '/uint32/ { print $2 }' || true)
        [ -z "$owner" ] && return 0
        kill "$owner" 2>/dev/null || true
        sleep 0.2
    done
    fail "updates: PackageKit did not stop"
}

start_tester_app() {
    local home=$test/home-tester node_program
    node_program=$(ls /usr/lib/vorlet/resources/ipfs-*-0.15.bin | head -n 1)
    as_tester env IPFS_PATH="$home/.local/share/Vorlet/Vorlet/ipfs" "$node_program" init >/dev/null 2>&1 ||
        [ -d "$home/.local/share/Vorlet/Vorlet/ipfs" ] || fail "updates: node init"
    as_tester env IPFS_PATH="$home/.local/share/Vorlet/Vorlet/ipfs" "$node_program" config Bootstrap '[]' --json ||
        fail "updates: node config"
    : >"$test/app.log"
    # Started straight from here, so that $! is the program itself.
    # shellcheck disable=SC2046
    setpriv --reuid=$tester_uid --regid=$tester_uid --clear-groups env -i $(user_env "$home") \
        QT_LOGGING_RULES="VorletUpdater.debug=true;VorletUpdateWindow.debug=true;VorletUpdateCheck.debug=true" \
        /usr/bin/vorlet >"$test/app.log" 2>&1 &
    app=$!
    wait_window "^Vorlet(\$| )" 60 || fail "updates: no window titled \"Vorlet\""
}

stop_tester_app() {
    local node
    node=$(pgrep -P "$app" -f ipfs- || true)
    kill -TERM "$app"
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$app" 2>/dev/null && fail "updates: vorlet did not end on SIGTERM"
    wait "$app" || true
    app=""
    # Its node writes to the same log until it has ended too.
    for pid in $node; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
}

updates() {
    trap stop_all EXIT
    apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io packagekit polkitd dbus \
        >"$test/apt.log" 2>&1 || { cat "$test/apt.log"; fail "apt-get install of packagekit, polkitd and dbus"; }
    # The only package source now: the local repository (the network reaches nothing else).
    rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*
    echo "deb [trusted=yes] file:$test/repo ./" >/etc/apt/sources.list.d/vorlet-test.list
    local installed next
    installed=$(dpkg-query -W -f='${Version}' vorlet)
    next=$(cat "$test/repo/version")
    # The desktop's user, whom an administrator's polkit rule allows to install and update.
    echo "tester:x:$tester_uid:$tester_uid:Tester:$test/home-tester:/bin/bash" >>/etc/passwd
    echo "tester:x:$tester_uid:" >>/etc/group
    mkdir -p -m 0700 "$test/home-tester/run"
    chown -R $tester_uid:$tester_uid "$test/home-tester"
    cat >/etc/polkit-1/rules.d/49-vorlet-test.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.packagekit.") == 0 && subject.user == "tester")
        return polkit.Result.YES;
});
RULE
    start_package_services
    start_x

    start_tester_app
    press_keys_in "^Vorlet(\$| )" alt+h u || fail "updates: the main window took no keys"
    wait_window "^Vorlet Software Update\$" 20 || fail "updates: Check for Updates opened no window"
    wait_log "shows Vorlet $next is available" 180 ||
        fail "updates: the check did not find $next: $(tail -n 3 "$test/packagekitd.log")"
    press_keys_in "^Vorlet Software Update\$" alt+u || fail "updates: the update window took no keys"
    wait_log "shows Vorlet $next is installed" 300 || fail "updates: Update did not install $next"
    [ "$(dpkg-query -W -f='${Version}' vorlet)" = "$next" ] || fail "updates: dpkg has $(dpkg-query -W -f='${Version}' vorlet)"
    press_keys_in "^Vorlet Software Update\$" Return || fail "updates: the update window took no keys"
    press_keys_in "^Vorlet(\$| )" alt+h u || fail "updates: the main window took no keys"
    wait_log "shows Vorlet is up to date ($next)" 180 || fail "updates: a second check did not say up to date"
    stop_tester_app
    echo "updates: the check found $next over $installed, Update installed it, a second check says up to date"

    # With the service stopped, and not to be started by the bus either, no check can start.
    stop_packagekit
    start_tester_app
    wait_log "failed to start vorlet updater: The package service PackageKit does not answer" 60 ||
        fail "updates: no debug line on the stopped service"
    press_keys_in "^Vorlet(\$| )" alt+h u || fail "updates: the main window took no keys"
    wait_window "^Vorlet Software Update\$" 5 && fail "updates: Check for Updates opened a window with the service stopped"
    stop_tester_app
    echo "updates: with the service stopped the item is disabled: $(grep -aF 'failed to start vorlet updater' "$test/app.log")"
}

# One run of the checker program, as a user of the package would run the program.
check() {
    local home=$test/home-check
    mkdir -p -m 0700 "$home/run"
    # shellcheck disable=SC2046
    env -i $(user_env "$home") "$test/packagecheck" "$@" || fail "packagecheck $*"
}

run() {
    trap stop_all EXIT
    start_x
    run_edition Tindrel "Tindrel" "Choose Tindrel Site to Import"
    run_edition vorlet "Vorlet" "Choose Vorlet Data to Import"
    # A symbol of the program's own (an SVG in its resources) and one from the desktop's theme.
    check symbol hourglass
    check symbol doc.on.doc
    check picture "$test/media/picture.webp"
    check picture "$test/media/picture.tiff"
    check audio "$test/media/audio.mp3"
    check video "$test/media/video.mp4"
    check avatar
}

# None of the package's files is left: after remove, and after purge.
files_left() {
    local left="" path
    while read -r path; do
        [ -z "$path" ] && continue
        if [ -L "$path" ] || [ -f "$path" ]; then
            left="$left $path"
        fi
    done <"$test/files"
    for path in /usr/lib/vorlet /usr/share/doc/vorlet; do
        [ -e "$path" ] && left="$left $path"
    done
    [ -f /usr/share/mime/application/x-vorlet-post.xml ] && left="$left (MIME database entry)"
    echo "$left"
}

remove() {
    dpkg-deb -c "$test/vorlet.deb" | awk '{print $6}' | sed -e 's|^\./|/|' -e 's|/$||' >"$test/files"
    apt-get remove -y -qq vorlet >"$test/apt.log" 2>&1 || { cat "$test/apt.log"; fail "apt-get remove"; }
    local left
    left=$(files_left)
    [ -z "$left" ] || fail "left behind after remove:$left"
    # A package without configuration files is gone from dpkg's records once removed: then
    # there is nothing for a purge to take.
    if dpkg-query -W -f='${Status}' vorlet >/dev/null 2>&1; then
        apt-get purge -y -qq vorlet >"$test/apt.log" 2>&1 || { cat "$test/apt.log"; fail "apt-get purge"; }
    fi
    left=$(files_left)
    [ -z "$left" ] || fail "left behind after purge:$left"
    dpkg-query -W -f='${Status}' vorlet 2>/dev/null | grep -q 'ok installed' && fail "dpkg still knows vorlet"
    echo "removed and purged: no file of the package left"
}

case "${1:-}" in
    install) install_package ;;
    run) run ;;
    updates) updates ;;
    remove) remove ;;
    *) fail "usage: in-root.sh install | run | updates | remove" ;;
esac
