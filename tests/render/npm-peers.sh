#!/usr/bin/env bash
# The accessibility rules the built-in templates' pages are checked with in a browser:
# npm-peers.sh FOLDER
exec bash "$(dirname "$0")/../npm-install.sh" "$1" '{"name":"vorlet-render-peers","private":true}' axe-core@4
