#!/usr/bin/env bash
# The own-site road in the real application, as a new user walks it, under Xvfb, through the
# application's own windows (clicks and keys sent with xdotool): the program starts in an empty
# home, the New Site sheet makes a site, a post with two pictures is sent, the Site Settings
# sheet changes the description, the site's menu publishes it and Export Site writes its bundle
# where the file panel is told; a second home imports that bundle with File › Import Site and a
# later post's package opened from the desktop; a publish while the node is switched off waits
# and goes out once it is on again; a send of a large post cut off by SIGKILL leaves nothing
# behind at the next start, the post or its draft kept, and one cut off by Quit Anyway leaves the
# post or nothing of it, its client not told it was sent; a post is changed in the writer
# and a SIGTERM ends both applications, node and all, in bounded time, the writer's text kept in
# its draft. A template broken on disk fails its rebuild: the site's row says why and nothing is
# published until it is mended; a deleted post leaves no page that links to it.
# The edition follows the program's name: run as "Tindrel" (a link to the program) the walk
# expects that edition's titles. The windows have a window manager (openbox), as on a desktop.
# Files, pages and processes are checked at each step. The posts themselves go over the local
# API. The windows are photographed
# into tests/app/screenshots/walk-<edition>-*.png when VORLET_WALK_SCREENSHOTS is set; VORLET_WALK_DEBUG
# names a folder for the screen a failure saw.
#
#   walk.sh VORLET_BINARY
set -euo pipefail

# shellcheck source=tests/walk-common.sh
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../walk-common.sh"

passcode=walk-$(date +%s)-$$
ed=${edition,,} # the screenshots' names: each edition's walk keeps its own
store_passcode "$passcode"
[ "$(secret-tool lookup user VorletSettingsAPIPasscodeKey server "$keychain_service")" = "$(printf '%s' "$passcode" | base64)" ] ||
    die "the secret store did not keep the passcode"
picture "$work/harbour.png" 640 420 3a7bd5
picture "$work/boats.png" 320 240 e07a5f

# Flips the node's switch in the status popover of the sidebar's node state (at the sidebar's
# foot), then closes the popover.
node_switch() { # PID WINDOW
    local before popover= attempt
    before=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort)
    for attempt in 1 2 3; do
        click "$2" 60 -14
        for _ in $(seq 15); do
            popover=$(comm -13 <(printf '%s\n' "$before") <(xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort) | tail -n1)
            [ -n "$popover" ] && break 2
            sleep 0.2
        done
    done
    [ -n "$popover" ] || die "the node's status popover shows"
    click "$popover" -44 -34
    xdotool key Escape
    wait_for 10 "the node's status popover closes" not_shown "$1" "$popover"
}
# The middle of each item of a site's menu in the sidebar, from the menu's top edge.
site_menu_settings=34 site_menu_publish=10 site_menu_export=214

# --- the first home ---------------------------------------------------------------------------
# The publishes warm a gateway of the walk's own, never a public one.
start_prewarm_gateway "$work/gateway.log"
homeA=$work/a
portA=$(free_port)
make_home "$homeA" "$portA"
step "start the application in an empty home"
xdotool getmouselocation >/dev/null 2>&1 || die "the X server of display $DISPLAY does not answer"
launch "$homeA" appA
find_window mainA 90 "$appA" "^$edition$"
library=$homeA/Documents/Vorlet
wait_for 30 "the library folder" test -d "$library"
wait_for 60 "the node runs" has_node "$homeA"
wait_for 90 "the local API answers" curl -sf -u "Vorlet:$passcode" "http://127.0.0.1:$portA/v0/ping"
shot "$ed-1-empty"

step "the $new_site_title sheet refuses a name of spaces and makes the site"
eval "$(xdotool getwindowgeometry --shell "$mainA" | grep -E '^(WIDTH|HEIGHT)=')"
click "$mainA" $(((243 + WIDTH) / 2)) $((HEIGHT / 2 + 8)) # "Create First Site", amid the empty detail
find_window sheet 20 "$appA" "^$new_site_title$"
focus "$sheet"
typed "   "
click "$sheet" -53 -31 # Create, off while the name is only spaces
xdotool key ctrl+a
typed "Harbour Notes"
xdotool key Tab
typed "Boats and weather."
click "$sheet" -53 -31
wait_for 60 "the sheet closes" not_shown "$appA" "$sheet"
wait_for 30 "a site record" bash -c "ls '$library/My/'*/vorlet.json"
[ "$(ls -d "$library/My/"*/ | wc -l)" -eq 1 ] || die "more than one site was made: $(ls "$library/My")"
site=$(basename "$(dirname "$(ls "$library/My/"*/vorlet.json)")")
grep -q '"Boats and weather."' "$library/My/$site/vorlet.json" || die "the record lacks the description"
wait_for 60 "the site's home page" test -f "$library/Public/$site/index.html"
grep -q "Harbour Notes" "$library/Public/$site/index.html" || die "the home page lacks the site's name"
shot "$ed-2-site"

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
shot "$ed-3-post"

step "the Site Settings sheet changes the description"
# The site's row in the sidebar: Publish Site, then Site Settings.
menu_item "$appA" "$mainA" 120 77 $site_menu_settings
find_window sheet 20 "$appA" "^Site Settings$"
focus "$sheet"
click "$sheet" 323 375 # About
xdotool key ctrl+a
typed "Boats, weather and the tide."
shot "$ed-4-settings"
settings_saved=$(date +%s)
click "$sheet" -61 -31 # OK
wait_for 30 "the sheet closes" not_shown "$appA" "$sheet"
wait_for 60 "the record keeps the new description" grep -q "the tide" "$library/My/$site/vorlet.json"
wait_for 60 "the home page shows it" grep -q "the tide" "$library/Public/$site/index.html"

step "the site's menu publishes it"
# The record counts seconds from 2001-01-01; a publish after the settings' OK (whether the
# rebuild that OK starts got there first or the menu's item did) has the new description out.
published_after() { json "d.get('lastPublished', 0) + 978307200 > $1" <"$library/My/$site/vorlet.json" | grep -q True; }
menu_item "$appA" "$mainA" 120 77 $site_menu_publish
wait_for 120 "the site is published after the settings changed" published_after "$settings_saved"
grep -q '"lastPublishedCID"' "$library/My/$site/vorlet.json" || die "no published CID in the record"
ipns=$(json "d['ipns']" <"$library/My/$site/vorlet.json")
wait_for 30 "the publish warms the walk's own gateway for the site's name" grep -q "^$ipns\\." "$work/gateway.log"

step "a publish while the node is off waits for it, and goes out once the node is back"
# The site has not changed since its last publish, so its record keeps the same CID and time:
# what tells a publish is the application's line for it.
publishes() { grep -c "Published vorlet" "$homeA/app.log" || true; }
node_switch "$appA" "$mainA"
wait_for 30 "the node stops at its switch" no_node "$homeA"
publishes_before=$(publishes)
menu_item "$appA" "$mainA" 120 77 $site_menu_publish
wait_for 30 "the publish waits for the node" grep -q "publish waits for it: Harbour Notes" "$homeA/app.log"
shot "$ed-4-node-waiting"
[ "$(publishes)" -eq "$publishes_before" ] || die "the site was published while its node was off"
node_switch "$appA" "$mainA"
wait_for 60 "the node runs again at its switch" has_node "$homeA"
published_again() { [ "$(publishes)" -gt "$publishes_before" ]; }
wait_for 120 "the waiting publish goes out once the node is back" published_again

step "Export Site writes the bundle where the panel was told"
exports=$work/exports
mkdir -p "$exports"
menu_item "$appA" "$mainA" 120 77 $site_menu_export
find_window panel 20 "$appA" "^Choose Export Location$"
answer_panel "$appA" "$panel" "$exports"
bundle="$exports/Harbour Notes.site"
wait_for 60 "the bundle's record" test -f "$bundle/vorlet.json"
find_window alert 60 "$appA" "^(Vorlet|Tindrel)$" "$mainA" # the alert that says where the bundle went
for file in vorlet.json vorlet.key; do
    [ -f "$bundle/$file" ] || die "the bundle lacks $file"
done
[ "$(stat -c %a "$bundle")" = 700 ] || die "the bundle, with the site's key, is open to others"
[ -z "$(ls -A "$exports" | grep -v '^Harbour Notes.site$')" ] || die "the export left more behind: $(ls -A "$exports")"
shot "$ed-5-exported"
focus "$alert"
xdotool key Return
wait_for 10 "the alert closes" not_shown "$appA" "$alert"

step "a second post, after the export, goes out as a package"
# As "Save as Post Data File" writes it: a copy of the post's public folder (only the Tindrel
# edition's post menu has that item, so both editions' walks make it this way). The site in the bundle lacks this post, so its import adds it.
publishes_before=$(publishes)
later=$(call "$portA" "/v0/vorlets/my/$site/articles" -F "title=Evening tide" \
    -F "content=The water rose after dark." -F "attachment=@$work/boats.png;type=image/png" | json 'd["description"]')
wait_for 60 "the second post's grid picture" test -f "$library/Public/$site/$later/_grid.png"
# The site goes out with the post; the next step counts the publishes from here on.
wait_for 120 "the site is published with the second post" published_again
package=$work/out/Evening.post
mkdir -p "$package"
cp -R "$library/Public/$site/$later/." "$package/"
[ -f "$package/article.json" ] || die "the post's public folder has no article.json"

step "a broken template: the site's row says why, and nothing of the site is published"
# The site's own copy of its template (each edition starts a site on a template of its own); its
# monitor watches template.json.
template_name=$(sed -n 's/.*"templateName"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$library/My/$site/vorlet.json" | head -n1)
[ -n "$template_name" ] || die "the site's record names no template"
template=$library/Templates/$template_name
[ -f "$template/templates/article.html" ] || die "the site's template $template_name has no article.html"
cp "$template/templates/article.html" "$work/article.html.good"
{ printf '{%% if article_title %%}\n'; cat "$work/article.html.good"; } >"$template/templates/article.html"
template_changed() { printf ' ' >>"$template/template.json"; }
template_changed
wait_for 60 "the rebuild after the change fails, naming the template's file" \
    grep -q "Failed to rebuild vorlet $site after a template change: .*article.html" "$homeA/app.log"
publishes_before=$(publishes)
menu_item "$appA" "$mainA" 120 77 $site_menu_publish
wait_for 30 "the publish is refused for the failed build" grep -q "Not publishing Harbour Notes, its build failed: .*article.html" "$homeA/app.log"
shot "$ed-5b-build-problem"
sleep 2
[ "$(publishes)" -eq "$publishes_before" ] || die "the site was published with a template that does not build"
grep -q "Morning at the harbour" "$page" || die "the failed build changed the post's page"

step "the template mended, the site builds and is published again"
rebuilds() { grep -c "Rebuild vorlet: Harbour Notes took" "$homeA/app.log" || true; }
rebuilds_before=$(rebuilds)
cp "$work/article.html.good" "$template/templates/article.html"
template_changed
rebuilt_again() { [ "$(rebuilds)" -gt "$rebuilds_before" ]; }
wait_for 60 "the site is rebuilt after the mend" rebuilt_again
sleep 2 # its render, which follows the posts
menu_item "$appA" "$mainA" 120 77 $site_menu_publish
wait_for 120 "the mended site is published" published_again

step "a deleted post: no page of the site links to it"
call "$portA" "/v0/vorlets/my/$site/articles/$later" -X DELETE >/dev/null
wait_for 30 "the post's record goes" bash -c "! test -e '$library/My/$site/Articles/$later.json'"
no_link_to_later() { ! grep -rlqs "$later" "$library/Public/$site" --include='*.html' --include='*.xml' --include='*.json'; }
wait_for 60 "no page, feed or document names the deleted post" no_link_to_later
[ ! -e "$library/Public/$site/$later" ] || die "the deleted post's folder is left"
[ -z "$(find "$library" -name '*.tmp-*' -print -quit)" ] || die "a temporary file is left: $(find "$library" -name '*.tmp-*' | head -n1)"

# Posts the large film over the local API as TITLE and CONTENT in the background (its process in
# `upload`, its reply in upload.out) and returns once the send has made its folder beside the
# post's. That folder is there for about a second once the upload is in: looked for without a
# pause, so that what follows lands inside it.
send_large_post() { # TITLE CONTENT
    curl -s --max-time 300 -u "Vorlet:$passcode" -F "title=$1" -F "content=$2" \
        -F "attachment=@$work/film.bin;type=application/octet-stream" \
        -w '\n%{http_code}' "http://127.0.0.1:$portA/v0/vorlets/my/$site/articles" >"$work/upload.out" 2>&1 &
    upload=$!
    local _
    for _ in $(seq 3000000); do
        compgen -G "$library/Public/$site/.*.sending" >/dev/null && return 0
        kill -0 "$upload" 2>/dev/null || break
    done
    die "the send of \"$1\" is under way: the upload ended with $(cat "$work/upload.out")"
}
step "SIGKILL during the send of a large post; the next start leaves nothing of it behind"
head -c 450M /dev/zero >"$work/film.bin"
posts_before=$(ls "$library/My/$site/Articles/" | grep -c '\.json$')
send_large_post "Long film" "The whole crossing."
signal KILL "$appA" || die "application A had ended before it was sent SIGKILL"
wait_for 15 "application A ends at SIGKILL" ended "$appA"
wait "$upload" 2>/dev/null || true
# The node the killed application leaves is ended here, so the next start has its repository.
for pid in $(nodes_of "$homeA"); do kill -KILL "$pid" 2>/dev/null || true; done
wait_for 15 "the node of the killed application ends" no_node "$homeA"
launch "$homeA" appA
find_window mainA 90 "$appA" "." # titled after the site it shows again
wait_for 60 "the node runs again" has_node "$homeA"
wait_for 60 "no folder of the cut-off send is left" bash -c "! ls -d '$library/Public/$site/'.*.sending '$library/Public/$site/'.*.previous 2>/dev/null | grep -q ."
for folder in "$library/Public/$site"/*/; do
    name=$(basename "$folder")
    [[ $name =~ ^[0-9A-F]{8}-[0-9A-F]{4}- ]] || continue
    [ -f "$library/My/$site/Articles/$name.json" ] || die "the public folder $name belongs to no post"
done
# The post was sent, or its draft is kept to be sent again (the site menu's "Drafts").
posts_after=$(ls "$library/My/$site/Articles/" | grep -c '\.json$')
[ "$posts_after" -gt "$posts_before" ] || grep -rqs "Long film" "$library/My/$site/Drafts" --include=Draft.json ||
    die "the large post is lost: neither sent nor kept as a draft"
step "Quit Anyway during the send of a large post; the next start has it, or nothing of it"
posts_before=$(ls "$library/My/$site/Articles/" | grep -c '\.json$')
send_large_post "Second film" "The way back."
windows_before=$(xdotool search --onlyvisible --pid "$appA" 2>/dev/null | sort)
focus "$mainA"
xdotool key ctrl+q
# The quit alert, a sheet of the main window without a title of its own: unfinished work, Wait
# or Quit Anyway. It closes by itself, and the quit goes on, once the send has ended: a send
# that ends before the alert is seen has quit the application by then.
alert=
for _ in $(seq 100); do
    alert=$(comm -13 <(printf '%s\n' "$windows_before") <(xdotool search --onlyvisible --pid "$appA" 2>/dev/null | sort) | tail -n1)
    [ -n "$alert" ] && break
    ended "$appA" && break
    sleep 0.2
done
[ -n "$alert" ] || ended "$appA" || die "the quit alert shows while the large post is sent"
if [ -n "$alert" ]; then
    shot "$ed-9-quit-alert"
    focus "$alert"
    xdotool key Tab space 2>/dev/null || true # from Wait, the default, to Quit Anyway
fi
wait_for 10 "application A ends at Quit Anyway, or once the send has ended" ended "$appA"
wait_for 15 "the node of application A ends with it" no_node "$homeA"
wait "$upload" 2>/dev/null || true
launch "$homeA" appA
find_window mainA 90 "$appA" "."
wait_for 60 "the node runs again" has_node "$homeA"
wait_for 60 "no folder of the send cut off by the quit is left" bash -c "! ls -d '$library/Public/$site/'.*.sending '$library/Public/$site/'.*.previous 2>/dev/null | grep -q ."
for folder in "$library/Public/$site"/*/; do
    name=$(basename "$folder")
    [[ $name =~ ^[0-9A-F]{8}-[0-9A-F]{4}- ]] || continue
    [ -f "$library/My/$site/Articles/$name.json" ] || die "the public folder $name belongs to no post after the quit"
done
# A post the local API was still receiving is the client's until the API answers: the quit rolls
# it back, and its client is not told it was sent. One the API had answered is kept.
posts_after=$(ls "$library/My/$site/Articles/" | grep -c '\.json$')
if [ "$posts_after" -le "$posts_before" ]; then
    [[ $(tail -n1 "$work/upload.out") == 2?? ]] && die "the API answered the post sent at the quit, which is lost"
    grep -rqs "Second film" "$library/My/$site/Drafts" --include=Draft.json && echo "(kept as a draft)"
fi
rm -f "$work/film.bin"

# The composer's own road: the main window's New Post sheet with a large film, Post, and 0.6 s
# later Ctrl+Q and Quit Anyway, or SIGKILL. The next start has the post, or its draft offered in
# the site menu's Drafts, and no send folder or orphan.
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -pix_fmt yuv420p -movflags +faststart \
    "$work/crossing.mp4" || die "ffmpeg made no film"
truncate -s 450M "$work/crossing.mp4"
compose_large_post() { # TITLE: posted 0.6 s ago when it returns
    local composer panel
    focus "$mainA"
    click "$mainA" -17 35 # the toolbar's New Post
    find_window composer 20 "$appA" "^New Post"
    focus "$composer"
    click "$composer" 240 138 # Add Attachments…, amid the empty attachment area
    find_window panel 20 "$appA" "^Choose attachments"
    answer_panel "$appA" "$panel" "$work/crossing.mp4"
    focus "$composer"
    click "$composer" 200 257 # the title
    typed "$1"
    click "$composer" -57 -39 # Post
    xdotool mousemove 0 859 # off every window, so that no tooltip shows for a window of its own
    sleep 0.6
}
# After the restart: no send folder, no public folder without its post, and the post either sent
# or its draft kept (loaded with the site, so the site menu offers it).
nothing_left_of() { # TITLE WHEN
    local folder name
    wait_for 60 "no folder of the send cut off by $2 is left" bash -c "! ls -d '$library/Public/$site/'.*.sending '$library/Public/$site/'.*.previous 2>/dev/null | grep -q ."
    for folder in "$library/Public/$site"/*/; do
        name=$(basename "$folder")
        [[ $name =~ ^[0-9A-F]{8}-[0-9A-F]{4}- ]] || continue
        [ -f "$library/My/$site/Articles/$name.json" ] || die "the public folder $name belongs to no post after $2"
    done
    for folder in "$library/My/$site/Drafts"/*/; do
        [ -d "$folder" ] || continue
        [ -f "$folder/Draft.json" ] || die "the draft folder $(basename "$folder") holds no draft after $2"
    done
    [ -z "$(find "$library/My/$site" -name '.incoming-*' -print -quit)" ] || die "a cut-off copy is left after $2"
    grep -lqs "\"$1\"" "$library/My/$site/Articles/"*.json ||
        grep -rqs "$1" "$library/My/$site/Drafts" --include=Draft.json ||
        die "the post sent at $2 is lost: neither sent nor kept as a draft"
}
step "New Post with a large film, Post, Ctrl+Q 0.6 s later: the quit asks, Quit Anyway ends it"
compose_large_post "Crossing at dusk"
windows_before=$(xdotool search --onlyvisible --pid "$appA" 2>/dev/null | sort)
# The New Post sheet has closed: the key goes to the main window, as the user's would, not to no
# window while the window manager has yet to give the focus back.
focus "$mainA"
xdotool key ctrl+q
alert=
for _ in $(seq 50); do
    ended "$appA" && die "the application quit at once while the post was sent"
    alert=$(comm -13 <(printf '%s\n' "$windows_before") <(xdotool search --onlyvisible --pid "$appA" --name "^$edition\$" 2>/dev/null | sort) | tail -n1)
    [ -n "$alert" ] && break
    sleep 0.2
done
[ -n "$alert" ] || die "the quit alert shows while the composer's post is sent"
shot "$ed-10-composer-quit-alert"
sleep 0.5 # the alert takes the focus from the composer once it is mapped
xdotool windowactivate --sync "$alert" 2>/dev/null || focus "$alert"
xdotool key Tab space # from Wait, the default, to Quit Anyway
wait_for 5 "application A ends within 5 s of Quit Anyway" ended "$appA"
wait_for 15 "the node of application A ends with it" no_node "$homeA"
launch "$homeA" appA
find_window mainA 90 "$appA" "."
wait_for 60 "the node runs again" has_node "$homeA"
nothing_left_of "Crossing at dusk" "the quit"

# A draft titled TITLE lists FILE's name and holds the whole of it.
draft_holds() { # TITLE FILE
    local record name
    record=$(grep -rlsF "\"$1\"" "$library/My/$site/Drafts" --include=Draft.json | head -n1)
    name=$(basename "$2")
    [ -n "$record" ] && grep -qF "\"$name\"" "$record" &&
        [ "$(stat -c %s "$(dirname "$record")/Attachments/$name" 2>/dev/null)" = "$(stat -c %s "$2")" ]
}
step "New Post with a large film, Post, SIGKILL 0.6 s later: the next start leaves nothing behind"
compose_large_post "Crossing at night"
signal KILL "$appA" || die "application A had ended before it was sent SIGKILL"
wait_for 15 "application A ends at SIGKILL" ended "$appA"
for pid in $(nodes_of "$homeA"); do kill -KILL "$pid" 2>/dev/null || true; done
wait_for 15 "the node of the killed application ends" no_node "$homeA"
launch "$homeA" appA
find_window mainA 90 "$appA" "."
wait_for 60 "the node runs again" has_node "$homeA"
# Not sent, the post is a draft with its title and its film, copied again if the kill cut
# its copy off.
grep -lqs '"Crossing at night"' "$library/My/$site/Articles/"*.json ||
    wait_for 60 "the kept draft holds its film" draft_holds "Crossing at night" "$work/crossing.mp4"
nothing_left_of "Crossing at night" "SIGKILL"
rm -f "$work/crossing.mp4"

# --- the second home --------------------------------------------------------------------------
homeB=$work/b
portB=$(free_port)
make_home "$homeB" "$portB"
step "a second home imports the exported site through File › Import Site"
launch "$homeB" appB
find_window mainB 90 "$appB" "^$edition$"
libraryB=$homeB/Documents/Vorlet
wait_for 60 "the second node runs" has_node "$homeB"
focus "$mainB"
xdotool key ctrl+shift+i
find_window panel 20 "$appB" "^$import_title$"
answer_panel "$appB" "$panel" "$bundle"
wait_for 60 "the site's record in the second home" test -f "$libraryB/My/$site/vorlet.json"
grep -q "the tide" "$libraryB/My/$site/vorlet.json" || die "the imported record lacks the settings"
wait_for 60 "the imported post's record" test -f "$libraryB/My/$site/Articles/$post.json"
wait_for 60 "the imported site's home page" grep -q "Morning at the harbour" "$libraryB/Public/$site/index.html"
wait_for 60 "the imported post's page" test -f "$libraryB/Public/$site/$post/index.html"
wait_for 60 "the imported post's grid picture" test -f "$libraryB/Public/$site/$post/_grid.png"
shot "$ed-6-imported-site"

step "the package, opened from the desktop, is imported into the only site"
launch "$homeB" handover "$package"
wait_for 30 "the later launch hands over and ends" ended "$handover"
two_posts() { [ "$(ls "$libraryB/My/$site/Articles/" | grep -c '\.json$')" -ge 2 ]; }
wait_for 90 "the package's post joins the site" two_posts
imported=$(basename "$(ls "$libraryB/My/$site/Articles/"*.json | grep -v "/$post.json$" | head -n1)" .json)
grep -q "Evening tide" "$libraryB/My/$site/Articles/$imported.json" || die "the imported post is not the package's"
wait_for 60 "the imported post's page" test -f "$libraryB/Public/$site/$imported/index.html"
wait_for 60 "the imported post's grid picture" test -f "$libraryB/Public/$site/$imported/_grid.png"
shot "$ed-7-imported-post"

# --- the writer, and SIGTERM ----------------------------------------------------------------
step "a post opens in the writer from its tile's menu and is changed there"
windows_before=$(window_count "$appB")
for attempt in 1 2 3 4; do
    focus "$mainB"
    click "$mainB" 340 140 3 # the grid's first tile
    sleep 1
    xdotool key Down Return # Edit Post, the menu's first item
    for _ in $(seq 50); do
        more_windows "$appB" "$windows_before" && break 2
        sleep 0.2
    done
    xdotool key Escape
done
more_windows "$appB" "$windows_before" || die "the writer window shows (after $attempt tries)"
writer=$(xdotool search --onlyvisible --pid "$appB" | tail -n1)
focus "$writer"
word="Dusk$$"
typed " $word"
shot "$ed-8-writer"
wait_for 30 "the writer keeps the typing in the post's draft" grep -rqs "$word" "$libraryB/My/$site" --include=Draft.json

for run in "A:$appA:$homeA" "B:$appB:$homeB"; do
    IFS=: read -r name pid home <<<"$run"
    step "SIGTERM ends application $name in bounded time"
    signal TERM "$pid" || die "application $name had ended before it was sent SIGTERM"
    wait_for 45 "application $name ends" ended "$pid"
    wait_for 15 "the node of $name ends" no_node "$home"
done
grep -rqs "$word" "$libraryB/My/$site" --include=Draft.json || die "the writer's text was lost at the signal"
echo "walk passed ($edition)"
