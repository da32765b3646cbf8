#!/usr/bin/env bash
# How much the node's repository grows for one post with a large attachment: the attachment is
# added on its own as the application adds it for its identifier (`add --cid-version=0 --pin`),
# then the site's folder that holds it (`add -r --cid-version=1`), each into a new repository, for
# each node program given; prints the growth of the repository's blocks beside the file's size.
#
#   benchmarks/attachment/run.sh [build dir ...]   (VORLET_BENCH_MB: the attachment's size, 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- "$root/build"
megabytes=${VORLET_BENCH_MB:-300}
work=$(mktemp -d /tmp/vorlet-attachment-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/site/posts/a-post"
head -c $((megabytes * 1024 * 1024)) /dev/urandom > "$work/site/posts/a-post/video.mp4"
printf '<html><body><video src="video.mp4"></video></body></html>' > "$work/site/posts/a-post/index.html"
printf '<html><body>home</body></html>' > "$work/site/index.html"
size=$(stat -c %s "$work/site/posts/a-post/video.mp4")
blocks_size() { du -sb "$IPFS_PATH/blocks" | cut -f1; }

echo "attachment of $size bytes; load $(cut -d' ' -f1-3 /proc/loadavg); disk $(df -T "$work" | awk 'NR == 2 { print $2 }')"
for build in "$@"; do
    node=$(ls "$build"/bin/resources/ipfs-*.bin 2>/dev/null | head -1)
    [ -x "$node" ] || { echo "no node program under $build/bin/resources: build first" >&2; exit 1; }
    export IPFS_PATH=$work/repo
    rm -rf "$IPFS_PATH"
    "$node" init > /dev/null
    before=$(blocks_size)
    attachment=$("$node" add --quieter --cid-version=0 --pin "$work/site/posts/a-post/video.mp4")
    after_attachment=$(blocks_size)
    site=$("$node" add -r --quieter --cid-version=1 "$work/site")
    after_site=$(blocks_size)
    awk -v b="$build" -v s="$size" -v a="$((after_attachment - before))" -v t="$((after_site - before))" \
        -v ac="$attachment" -v sc="$site" 'BEGIN {
            printf "%s\n  attachment %s, site %s\n  growth after the attachment %d bytes (%.3fx the file), after the site %d bytes (%.3fx)\n",
                b, ac, sc, a, a / s, t, t / s }'
done
