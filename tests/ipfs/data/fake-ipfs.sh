#!/usr/bin/env bash
# Stands in for the node executable: appends its arguments as one line to $FAKE_IPFS_LOG, then
# answers as the test asks through the FAKE_IPFS_* variables.
[ -n "$FAKE_IPFS_LOG" ] && printf '%s\n' "$*" >> "$FAKE_IPFS_LOG"
pidfile="$IPFS_PATH/fake-daemon.pid"
if [ -n "$FAKE_IPFS_FAIL" ] && [[ "$*" == $FAKE_IPFS_FAIL ]]; then
    echo "refused: $*" >&2
    exit 1
fi
case "$1" in
init)
    echo '{}' > "$IPFS_PATH/config"
    exit 0 ;;
print-repo)
    printf '%s' "$IPFS_PATH"
    exit 0 ;;
big-output)
    head -c 1000000 /dev/zero | tr '\0' 'x'
    head -c 300000 /dev/zero | tr '\0' 'y' >&2
    exit 0 ;;
daemon)
    echo $$ > "$pidfile"
    [ -n "$FAKE_IPFS_STUBBORN" ] && trap '' TERM
    # Chunks of the output are separated by "|", each written after a short pause.
    IFS='|' read -ra chunks <<< "$FAKE_IPFS_DAEMON_OUTPUT"
    for chunk in "${chunks[@]}"; do
        printf '%b' "$chunk"
        sleep 0.3
    done
    [ -n "$FAKE_IPFS_DAEMON_STDERR" ] && printf '%b' "$FAKE_IPFS_DAEMON_STDERR" >&2
    while true; do sleep 0.1; done ;;
shutdown)
    [ -n "$FAKE_IPFS_SHUTDOWN_HANGS" ] && exec sleep 60
    # Only while that pid is still this repository's stand-in daemon: one that was killed left
    # its file behind, and its pid may be another process's by now.
    if [ -f "$pidfile" ]; then
        pid=$(cat "$pidfile")
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "IPFS_PATH=$IPFS_PATH" && kill "$pid" 2>/dev/null
        rm -f "$pidfile"
    fi
    ;;
esac
[ -n "$FAKE_IPFS_SLEEP" ] && sleep "$FAKE_IPFS_SLEEP"
printf '%b' "$FAKE_IPFS_STDOUT"
printf '%b' "$FAKE_IPFS_STDERR" >&2
exit "${FAKE_IPFS_STATUS:-0}"
