# Sourced by the walks: a light window manager (openbox) on the walk's own display, so windows
# get frames, placement, focus and stacking as on a desktop.
#
#   start_window_manager FOLDER   starts it with its log in FOLDER and waits until it manages
#                                 the screen (openbox runs its start-up command only then)
#   stop_window_manager           ends it, if it still runs

window_manager_pid=
start_window_manager() {
    local folder=$1 ready
    ready=$folder/window-manager-ready
    rm -f "$ready"
    # Its own configuration folder, so a user's or another run's settings play no part.
    XDG_CONFIG_HOME="$folder/window-manager-config" openbox --sm-disable --startup "touch '$ready'" \
        >"$folder/window-manager.log" 2>&1 &
    window_manager_pid=$!
    for _ in $(seq 150); do
        [ -e "$ready" ] && return 0
        kill -0 "$window_manager_pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "FAILED: the window manager manages display $DISPLAY" >&2
    cat "$folder/window-manager.log" >&2 || true
    exit 1
}
stop_window_manager() {
    [ -n "$window_manager_pid" ] || return 0
    kill "$window_manager_pid" 2>/dev/null || true
    wait "$window_manager_pid" 2>/dev/null || true
    window_manager_pid=
}
