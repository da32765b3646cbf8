# Sourced by the per-folder screenshots.sh scripts. A test program photographs its windows
# into $VORLET_SCREENSHOT_DIR; this runs it the way a desktop would: under Xvfb, inside a private
# D-Bus session with an unlocked keyring, in a home folder of its own.
#
# The sourcing script sets `here` (its folder); this sets `root`, `build` (the first argument, or
# $VORLET_BUILD_DIR, or build/), `out` ($here/screenshots) and a scratch folder removed at exit.
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
screenshots_work=$(mktemp -d)
trap 'rm -rf "$screenshots_work"' EXIT
mkdir -p "$out"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# as_tindrel PROGRAM: prints the path of a link to PROGRAM named "Tindrel", so that it runs as
# that edition (the name the program is started under decides).
as_tindrel() {
    local folder
    folder=$(mktemp -d "$screenshots_work/tindrel-XXXXXX")
    ln -s "$1" "$folder/Tindrel"
    echo "$folder/Tindrel"
}

# photograph_walk WALK: runs a walk script in the real application, in both editions and both
# colour schemes, photographing the screen at each of its steps.
photograph_walk() {
    cmake --build "$build" --target vorlet ipfsnode
    local scheme program
    for scheme in light dark; do
        for program in vorlet Tindrel; do
            VORLET_COLOR_SCHEME=$scheme VORLET_WALK_SCREENSHOTS=1 bash "$1" "$build/bin/$program" >/dev/null ||
                echo "walk ($program, $scheme): some checks failed" >&2
        done
    done
}

# run_screens SCHEME WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
# SCHEME is light or dark, or - for programs that photograph both schemes themselves.
# The pictures go to $screens_out when it is set (the other edition's folder), else to $out.
# A failing run is reported with the end of its output; the others go on.
run_screens() {
    local scheme=$1 screen=$2 program=$3
    shift 3
    local home forced=()
    [ "$scheme" != - ] && forced=(VORLET_COLOR_SCHEME="$scheme")
    home=$(mktemp -d "$screenshots_work/home-XXXXXX")
    mkdir -p "${screens_out:-$out}"
    mkdir -p -m 0700 "$home/run"
    if ! env "${forced[@]}" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" VORLET_SCREENSHOT_DIR="${screens_out:-$out}" \
        QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 ${screen}x24" dbus-run-session -- bash -c \
        'echo -n screenshots | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
        bash "$program" "$@" >"$home/log" 2>&1; then
        echo "$(basename "$program") ($scheme): some checks failed under Xvfb:" >&2
        tail -n 15 "$home/log" >&2
    fi
}
