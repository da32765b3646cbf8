#!/usr/bin/env bash
# The reference JavaScript packages the node's reference test reads its records and CAR replies
# with: npm-reference.sh FOLDER
exec bash "$(dirname "$0")/../npm-install.sh" "$1" '{"name":"vorlet-reference","private":true}' \
    ipns@10.1.6 @ipld/car@5.4.7 multiformats@13
