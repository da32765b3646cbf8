#!/usr/bin/env bash
# The tools road in the real application, as a user walks it, under Xvfb and a window manager,
# through the application's own menus (keys sent with xdotool): the program starts in an empty
# home with its local API on; in Window › Published Folders a folder is added and published, and
# the node serves it at the CID the dashboard shows (added again, or the library itself, it is
# refused in an alert); in Settings the API answers on the port its pane shows and moves to a
# port typed there; File › Open IPFS Resource opens its window; the node is switched off and on
# in the status popover under the sidebar; a post's picture opens in the media viewer from its
# tile and its menu saves it to Downloads; with Window › Templates open an edit of the site's
# template rebuilds the site's pages; and a second start of the program hands over to the first
# and ends, the first still answering. Each window is closed again by the window manager
# (Alt+F4). In either edition, by the program's name. With VORLET_WALK_SCREENSHOTS set the
# screen is photographed at each window into tests/tools/screenshots/walk-<edition>-*.png
# (tests/tools/screenshots.sh).
#
#   walk.sh VORLET_BINARY
set -euo pipefail

# shellcheck source=tests/walk-common.sh
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../walk-common.sh"

passcode=walk-$(date +%s)-$$
ed=${edition,,} # the screenshots' names
store_passcode "$passcode"

# Opens the menu of the menu bar with Alt+KEY in WINDOW (its first item active) and chooses its
# item STEPS places down, then waits for the window titled TITLE.
menu_window() { # VARIABLE PID WINDOW KEY STEPS TITLE
    local attempt before downs=()
    for _ in $(seq "$5"); do downs+=(Down); done
    for attempt in 1 2 3; do
        focus "$3"
        before=$(xdotool search --onlyvisible --pid "$2" 2>/dev/null | sort)
        xdotool key "alt+$4"
        # The keys go to the menu once its own window shows.
        for _ in $(seq 25); do
            [ -n "$(comm -13 <(printf '%s\n' "$before") <(xdotool search --onlyvisible --pid "$2" 2>/dev/null | sort))" ] && break
            sleep 0.2
        done
        xdotool key "${downs[@]}" Return
        for _ in $(seq 50); do
            if xdotool search --onlyvisible --pid "$2" --name "$6" >/dev/null 2>&1; then
                find_window "$1" 5 "$2" "$6"
                return 0
            fi
            sleep 0.2
        done
        xdotool key Escape Escape
    done
    peek "menu-$4-$5"
    die "the item $5 below the first of menu Alt+$4 opens \"$6\""
}
closed_by_keys() { # PID WINDOW KEYS...: the window goes at the keys
    local pid=$1 window=$2
    shift 2
    focus "$window"
    xdotool key "$@"
    wait_for 20 "the window $window closes" not_shown "$pid" "$window"
}

# The publishes warm a gateway of the walk's own, never a public one.
start_prewarm_gateway "$work/prewarm.log"
home=$work/a
port=$(free_port)
make_home "$home" "$port"
step "start the application in an empty home"
xdotool getmouselocation >/dev/null 2>&1 || die "the X server of display $DISPLAY does not answer"
launch "$home" app
find_window main 90 "$app" "^$edition$"
wait_for 60 "the node runs" has_node "$home"
wait_for 90 "the local API answers" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$port/v0/ping"
shot "$ed-1-main"

step "Window › Published Folders: a folder added there is published and shows its CID"
mkdir -p "$work/Garden"
printf '<h1>Garden notes</h1>\n' >"$work/Garden/index.html"
menu_window folders "$app" "$main" w 1 "^Published Folders"
click "$folders" 180 13 # Add Folder, in the toolbar at the sidebar's right edge
find_window panel 20 "$app" "^Choose Folder to Publish"
answer_panel "$app" "$panel" "$work/Garden"
find_window folders 20 "$app" "^Garden — Never Published"
sleep 0.5
click "$folders" 400 242 # Publish Folder, under the folder's path in the middle pane
find_window folders 90 "$app" "^Garden — Last Published"
# The CID the dashboard shows is the one recorded for the folder, and the node serves the folder there.
cid=$(json 'd[-1]["cid"]' <"$(ls "$home"/Documents/Vorlet/PublishedFolders/versions/* | head -n 1)")
[ -n "$cid" ] || die "the published folder has a CID"
gateway_port=$(json 'd["Addresses"]["Gateway"].split("/")[4]' <"$home/.local/share/Vorlet/Vorlet/ipfs/config")
curl -sf "http://127.0.0.1:$gateway_port/ipfs/$cid/index.html" | grep -q "Garden notes" ||
    die "the node serves the published folder at $cid"
shot "$ed-2-folder-published"
# The same folder again is refused, in an alert of the edition's own name.
click "$folders" 180 13
find_window panel 20 "$app" "^Choose Folder to Publish"
answer_panel "$app" "$panel" "$work/Garden"
find_window alert 20 "$app" "^$edition$" "$main"
shot "$ed-2-folder-added-twice"
closed_by_keys "$app" "$alert" Return
# So is the library, which holds private keys; the reason names the edition's library.
click "$folders" 180 13
find_window panel 20 "$app" "^Choose Folder to Publish"
answer_panel "$app" "$panel" "$home/Documents/Vorlet"
find_window alert 20 "$app" "^$edition$" "$main"
grep -q "holds $edition's library" "$home/app.log" || die "the refusal names $edition's library"
shot "$ed-2-library-refused"
closed_by_keys "$app" "$alert" Return
closed_by_keys "$app" "$folders" alt+F4

step "Settings: the API answers on the port its pane shows, and moves to the port typed there"
focus "$main"
xdotool key ctrl+comma
find_window settings 20 "$app" "^Settings( — $edition)?$"
call "$port" /v0/ping >/dev/null
xdotool key ctrl+Tab # the API pane
sleep 0.5
old_port=$port
port=$(free_port)
click "$settings" 290 88 # the API Server Port field
xdotool key ctrl+a
typed "$port"
wait_for 20 "the local API answers on the port typed" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$port/v0/ping"
curl -s --max-time 5 "http://127.0.0.1:$old_port/v0/ping" >/dev/null && die "the API still answers on $old_port"
grep -q "\"VorletSettingsAPIPortKey\": *\"$port\"" "$home/.config/Vorlet/Vorlet.json" || die "the port is kept in the settings"
shot "$ed-3-settings-api"
closed_by_keys "$app" "$settings" alt+F4

step "File › Open IPFS Resource opens its window"
menu_window resource "$app" "$main" f 0 "^Open IPFS Resource"
typed ipfs://bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi
shot "$ed-4-open-resource"
closed_by_keys "$app" "$resource" alt+F4

step "the node is switched off and on from the status under the sidebar"
# Presses the status popover's switch (the end of its bottom bar) until WANT holds; the popover
# is opened from the status bar first when it is not up. The switch hides while the node starts
# or stops, so a press may land on nothing and is made again.
switch_node() { # WANT-COMMAND DESCRIPTION
    local attempt before popover
    for attempt in 1 2 3; do
        popover=$(comm -13 <(printf '%s\n' "$main") <(xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort) | tail -n1)
        if [ -z "$popover" ]; then
            before=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort)
            focus "$main"
            click "$main" 120 -22 # the node's status bar
            for _ in $(seq 25); do
                popover=$(comm -13 <(printf '%s\n' "$before") <(xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort) | tail -n1)
                [ -n "$popover" ] && break
                sleep 0.2
            done
            [ -n "$popover" ] || continue
        fi
        click "$popover" -42 -34 # the switch, at the right end of the popover's bottom bar
        local until=$((SECONDS + 20))
        while [ "$SECONDS" -lt "$until" ]; do
            "$1" "$home" && return 0
            sleep 0.5
        done
    done
    peek "node-switch"
    die "$2"
}
switch_node no_node "the switch stops the node"
switch_node has_node "the switch starts the node again"
wait_for 60 "the local API answers with the node back" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$port/v0/ping"
shot "$ed-5-status-popover"
xdotool key Escape

step "a post's picture opens in the media viewer and is saved to Downloads from its menu"
picture "$work/harbour.png" 640 420 3a7bd5
site=$(call "$port" /v0/vorlets/my -F "name=Tool Shed" -F "about=Tools." | json 'd["description"]')
call "$port" "/v0/vorlets/my/$site/articles" -F "title=Harbour light" -F "content=Morning." \
    -F "attachment=@$work/harbour.png;type=image/png" >/dev/null
wait_for 60 "the post's grid picture" bash -c "ls '$home/Documents/Vorlet/Public/$site/'*/_grid.png"
wait_for 60 "the post's publish warms the walk's own gateway" test -s "$work/prewarm.log"
focus "$main"
click "$main" 120 77 # the site's row in the sidebar
# A click that lands before the grid shows the new post opens nothing: clicked again then.
for attempt in 1 2 3; do
    click "$main" 340 140 # the grid's first tile
    for _ in $(seq 25); do
        xdotool search --onlyvisible --pid "$app" --name "^Harbour light$" >/dev/null 2>&1 && break 2
        sleep 0.2
    done
done
find_window media 20 "$app" "^Harbour light$"
menu_item "$app" "$media" 200 150 34 # Save to Downloads, the image menu's second item
wait_for 20 "the copy in Downloads" test -f "$home/Downloads/harbour.png"
cmp -s "$work/harbour.png" "$home/Downloads/harbour.png" || die "the copy in Downloads differs from the picture"
shot "$ed-6-media-saved"
closed_by_keys "$app" "$media" alt+F4

step "Window › Templates: the site's template edited on disk rebuilds the site with it"
menu_window templates "$app" "$main" w 0 "^Template Browser"
printf '<p>Edited along the walk</p>\n' >>"$home/Documents/Vorlet/Templates/Plain/templates/footer.html"
wait_for 60 "the site's home page is rebuilt with the edited footer" \
    grep -q "Edited along the walk" "$home/Documents/Vorlet/Public/$site/index.html"
shot "$ed-7-templates"
closed_by_keys "$app" "$templates" alt+F4

step "a second start hands over to the first and ends"
launch "$home" second
wait_for 30 "the second start hands over and ends" ended "$second"
shown "$app" "$main" || die "the first application's window is gone"
call "$port" /v0/ping >/dev/null

step "SIGTERM ends the application in bounded time"
signal TERM "$app" || die "the application had ended before it was sent SIGTERM"
wait_for 45 "the application ends" ended "$app"
wait_for 15 "its node ends" no_node "$home"
echo "walk passed ($edition)"
