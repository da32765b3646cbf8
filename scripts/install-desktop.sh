#!/usr/bin/env bash
# Registers the built application with this user's desktop: the launcher entry (pointing at the
# build), its icon, and the MIME types of site bundles (.vorlet, .site) and post packages (.post),
# so the file manager opens them in Vorlet. Run after a build: bash scripts/install-desktop.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
data=${XDG_DATA_HOME:-$HOME/.local/share}
desktop="$root/src/app/desktop"
mkdir -p "$data/applications" "$data/mime/packages" "$data/icons/hicolor/scalable/apps"
for edition in Tindrel Vorlet; do
    program=$edition
    [ "$edition" = Vorlet ] && program=vorlet
    sed "s|^Exec=$program |Exec=\"$build/bin/$program\" |" "$desktop/net.vorlet.$edition.desktop" \
        > "$data/applications/net.vorlet.$edition.desktop"
done
cp "$desktop/net.vorlet.Vorlet.xml" "$data/mime/packages/"
cp "$desktop/net.vorlet.Vorlet.svg" "$data/icons/hicolor/scalable/apps/"
command -v update-mime-database >/dev/null && update-mime-database "$data/mime"
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications"
for type in application/x-vorlet-site-backup application/x-vorlet-site-bundle application/x-vorlet-post; do
    command -v xdg-mime >/dev/null && xdg-mime default net.vorlet.Tindrel.desktop "$type"
done
echo "Vorlet is registered for $data"
