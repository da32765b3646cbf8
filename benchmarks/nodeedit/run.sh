#!/usr/bin/env bash
# What one edit of a large site costs the node while its daemon runs: a generated site of N
# posts (1,000 and 5,000 by default) is added and pinned once, then one post, the home page and
# a few listing pages change, and the edit is added (`add -r --cid-version=1`, pinned by the
# daemon, which announces what is new) and published (`name publish`). The repository also
# holds a library of other sites (VORLET_BENCH_LIBRARY_POSTS posts, 20,000: some 60,000 blocks),
# pinned before the daemon starts, as a user's repository does. The daemon runs online
# with no peers to reach, so every announcement fails and waits for its retry, as on a machine
# whose network is not up yet. Per edit it prints the edit's wall time, the daemon's processor
# time from the add until 3 s after the publish (the pin's walk and the announcements), and the
# files the daemon and the add opened meanwhile; medians and ranges of VORLET_BENCH_RUNS edits (3), for each
# node program given, side by side in one run, with the load average and the processors used.
#
#   benchmarks/nodeedit/run.sh [build dir ...]   (VORLET_BENCH_POSTS="1000 5000", VORLET_BENCH_RUNS,
#                                                 VORLET_BENCH_CPUS: where the node runs, 0-3)
set -euo pipefail
# In a network namespace of its own where the system allows one: the daemon reaches nothing but
# its own loopback.
if [ -z "${VORLET_BENCH_IN_NAMESPACE:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n env VORLET_BENCH_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- "$root/build"
posts_list=${VORLET_BENCH_POSTS:-1000 5000}
library_posts=${VORLET_BENCH_LIBRARY_POSTS:-20000}
runs=${VORLET_BENCH_RUNS:-3}
cpus=${VORLET_BENCH_CPUS:-0-3}
command -v perf >/dev/null || { echo "perf is missing (linux-perf)" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlet-nodeedit-bench.XXXXXX)
daemon_pid=""
cleanup() {
    [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A site as a generator writes it: a folder per post with its page and a picture, listing pages
# of 10 posts each, tag pages, the home page and a feed.
make_site() { # folder posts
    python3 - "$1" "$2" <<'PY'
import os, sys
site, n = sys.argv[1], int(sys.argv[2])
body = 'lorem ipsum dolor sit amet ' * 200
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())
for i in range(1, n + 1):
    write(f'{site}/posts/post-{i}/index.html', f'<html><body><h1>post {i}</h1><p>{body}</p></body></html>')
    write(f'{site}/posts/post-{i}/picture.jpg', os.urandom(3000))
for p in range(1, n // 10 + 1):
    write(f'{site}/page/{p}.html', f'<html><body>listing {p} {body}</body></html>')
for t in range(1, 51):
    write(f'{site}/tags/tag-{t}.html', f'<html><body>tag {t} {body}</body></html>')
write(f'{site}/index.html', f'<html><body>home {body}</body></html>')
write(f'{site}/feed.xml', f'<rss>{body}</rss>')
PY
}
edit_site() { # folder posts edit
    local site=$1 n=$2 e=$3
    local post=$(( (e * 37) % n + 1 ))
    printf '<html><body><h1>post %s, edit %s</h1></body></html>' "$post" "$e" > "$site/posts/post-$post/index.html"
    printf '<html><body>home, edit %s</body></html>' "$e" > "$site/index.html"
    printf '<rss>edit %s</rss>' "$e" > "$site/feed.xml"
    for p in 1 2 3; do printf '<html><body>listing %s, edit %s</body></html>' "$p" "$e" > "$site/page/$p.html"; done
}

results=$work/results
for n in $posts_list; do
    make_site "$work/site-$n" "$n"
done
[ "$library_posts" -gt 0 ] && make_site "$work/library" "$library_posts"
for build in "$@"; do
    node=$(ls "$build"/bin/resources/ipfs-*.bin 2>/dev/null | head -1)
    [ -x "$node" ] || { echo "no node program under $build/bin/resources: build first" >&2; exit 1; }
    for n in $posts_list; do
        site=$work/edit-$n
        rm -rf "$site" && cp -a "$work/site-$n" "$site"
        export IPFS_PATH=$work/repo-$n
        rm -rf "$IPFS_PATH"
        "$node" init >/dev/null
        "$node" config Addresses.API "/ip4/127.0.0.1/tcp/$(free_port)"
        "$node" config Addresses.Gateway "/ip4/127.0.0.1/tcp/$(free_port)"
        "$node" config Addresses.Swarm "[\"/ip4/127.0.0.1/tcp/$(free_port)\"]" --json
        "$node" config Bootstrap '[]' --json
        "$node" config Discovery.MDNS.Enabled false --json
        [ "$library_posts" -gt 0 ] && "$node" add -r --quieter --cid-version=1 "$work/library" > /dev/null
        taskset -c "$cpus" "$node" daemon > "$work/daemon.log" 2>&1 &
        daemon_pid=$!
        for _ in $(seq 1 300); do grep -q "Daemon is ready" "$work/daemon.log" && break; sleep 0.1; done
        grep -q "Daemon is ready" "$work/daemon.log" || { cat "$work/daemon.log" >&2; exit 1; }
        taskset -c "$cpus" "$node" add -r --quieter --cid-version=1 "$site" > /dev/null
        blocks=$(find "$IPFS_PATH/blocks" -name '*.data' | wc -l)
        sleep 5 # the first walk and announcements settle
        for e in $(seq 1 "$runs"); do
            edit_site "$site" "$n" "$e"
            sleep 2.2 # the changed files settle, as an app's write does before its add
            load=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')
            perf stat -x, -e syscalls:sys_enter_openat,syscalls:sys_enter_open -p "$daemon_pid" -o "$work/opens" &
            tracer=$!
            sleep 0.5
            before=$(cpu_ticks "$daemon_pid")
            start=$(date +%s.%N)
            cid=$(taskset -c "$cpus" perf stat -x, -e syscalls:sys_enter_openat,syscalls:sys_enter_open -o "$work/add-opens" \
                "$node" add -r --quieter --cid-version=1 "$site")
            taskset -c "$cpus" "$node" name publish --quieter "/ipfs/$cid" > /dev/null
            end=$(date +%s.%N)
            sleep 3
            after=$(cpu_ticks "$daemon_pid")
            kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
            opens=$(awk -F, '/sys_enter_open/ { n += $1 } END { print n + 0 }' "$work/opens")
            add_opens=$(awk -F, '/sys_enter_open/ { n += $1 } END { print n + 0 }' "$work/add-opens")
            echo "$build|$n|$blocks|$load|$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')|$(awk -v a="$before" -v b="$after" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", (b - a) / hz }')|$opens|$add_opens" >> "$results"
        done
        kill "$daemon_pid"; wait "$daemon_pid" 2>/dev/null || true
        daemon_pid=""
    done
done

echo "node on cpus $cpus ($(taskset -c "$cpus" nproc) processors) of $(nproc); $runs edits each; disk $(df -T "$work" | awk 'NR == 2 { print $2 }')"
echo "figures: median (lowest-highest) over the edits; daemon: its processor seconds from the add to 3 s after the publish"
awk -F'|' '
    function sorted(list, n, out,   i, j, t) {
        for (i = 1; i <= n; i++) out[i] = list[i]
        for (i = 2; i <= n; i++) for (j = i; j > 1 && out[j - 1] > out[j]; j--) { t = out[j]; out[j] = out[j - 1]; out[j - 1] = t }
    }
    function figure(list, n, format,   s, median) {
        sorted(list, n, s)
        median = (n % 2) ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
        return sprintf(format " (" format "-" format ")", median, s[1], s[n])
    }
    function flush() {
        if (key == "") return
        printf "%s\n  %s posts, %s blocks in the repository; load %s\n  edit %-26s daemon %-26s files opened by the daemon %s, by the add %s\n",
            build, posts, blocks, loads, figure(wall, n, "%.3f s"), figure(cpu, n, "%.3f s"), figure(opens, n, "%.0f"),
            figure(addopens, n, "%.0f")
        n = 0; loads = ""
    }
    $1 "|" $2 != key { flush(); key = $1 "|" $2; build = $1; posts = $2; blocks = $3 }
    { n++; wall[n] = $5; cpu[n] = $6; opens[n] = $7; addopens[n] = $8; loads = loads (loads == "" ? "" : " ") $4 }
    END { flush() }' "$results"
