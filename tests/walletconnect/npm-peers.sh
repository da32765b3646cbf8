#!/usr/bin/env bash
# The JavaScript peers of the wallet-connection tests: npm-peers.sh FOLDER
exec bash "$(dirname "$0")/../npm-install.sh" "$1" '{"name":"vorlet-walletconnect-peers","private":true}' \
    @walletconnect/relay-auth@1 @walletconnect/utils@2.11.0 @walletconnect/sign-client@2.11.0
