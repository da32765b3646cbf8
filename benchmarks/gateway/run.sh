#!/usr/bin/env bash
# The node's gateway beside nginx, serving the same folder on 127.0.0.1 in one run, measured
# with wrk in pairs: 4 KB pages, a 2 MB file, a directory listing, a page through an /ipns/
# name and a folder as a CAR. Each pair runs VORLET_BENCH_RUNS times (3), gateway and nginx in
# turn; prints requests/s, bytes/s, p50 and p99 of both with the ratios, as medians with their
# ranges, the goal for each ratio, the machine's load at each run and the node's memory.
# The servers share VORLET_BENCH_SERVER_CPUS (two cores) and wrk runs on VORLET_BENCH_WRK_CPUS
# (two others), so both servers get the same cores whatever else the machine runs.
#
#   benchmarks/gateway/run.sh [build dir]
#       (VORLET_BENCH_SECONDS, VORLET_BENCH_CONNECTIONS, VORLET_BENCH_RUNS,
#        VORLET_BENCH_SERVER_CPUS, VORLET_BENCH_WRK_CPUS)
#
# wrk comes from Debian (scripts/packages.d/benchmarks.txt). nginx is taken from Debian's
# package with `apt-get download` and unpacked into the work folder when none is installed:
# installing the package would start a system-wide nginx on port 80.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
node=$(ls "$build"/bin/resources/ipfs-*.bin 2>/dev/null | head -1)
seconds=${VORLET_BENCH_SECONDS:-8}
connections=${VORLET_BENCH_CONNECTIONS:-64}
runs=${VORLET_BENCH_RUNS:-3}
server_cpus=${VORLET_BENCH_SERVER_CPUS:-0-1}
wrk_cpus=${VORLET_BENCH_WRK_CPUS:-2-3}
threads=2
[ -x "$node" ] || { echo "no node program under $build/bin/resources: build first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlet-gateway-bench.XXXXXX)
chmod 755 "$work" # nginx's workers drop to an unprivileged user and must read the site
node_pid=""
nginx_pid=""
cleanup() {
    [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

nginx=$(command -v nginx || true)
if [ -z "$nginx" ]; then
    (cd "$work" && apt-get download nginx >/dev/null 2>&1 && dpkg -x nginx_*.deb nginx-root)
    nginx=$work/nginx-root/usr/sbin/nginx
fi

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# The site: 4 KB pages, a 2 MB file, a folder of 100 files without an index.
site=$work/site
mkdir -p "$site/list"
page() { head -c 4096 < <(printf '<!DOCTYPE html><html><body><p>%s</p>%s</body></html>' "$1" "$(yes 'lorem ipsum dolor sit amet ' | head -c 4096 | tr -d '\n')"); }
page index > "$site/index.html"
for i in $(seq 1 100); do page "page $i" > "$site/page-$i.html"; done
head -c $((2 * 1024 * 1024)) /dev/urandom > "$site/big.bin"
for i in $(seq 1 100); do echo "file $i" > "$site/list/file-$i.txt"; done
mkdir -p "$site/car/assets"
for i in $(seq 1 10); do page "car $i" > "$site/car/page-$i.html"; done
head -c 20000 /dev/urandom > "$site/car/assets/image.bin"

# The node, offline, in a repository of its own.
export IPFS_PATH=$work/repo
api_port=$(free_port)
gateway_port=$(free_port)
swarm_port=$(free_port)
"$node" init >/dev/null
"$node" config Addresses.API "/ip4/127.0.0.1/tcp/$api_port"
"$node" config Addresses.Gateway "/ip4/127.0.0.1/tcp/$gateway_port"
"$node" config Addresses.Swarm "[\"/ip4/127.0.0.1/tcp/$swarm_port\"]" --json
root_cid=$("$node" add -r --quieter --cid-version=1 "$site")
car_cid=$("$node" add -r --quieter --cid-version=1 "$site/car")
added_at=$(date +%s.%N)
taskset -c "$server_cpus" "$node" daemon --offline > "$work/daemon.log" 2>&1 &
node_pid=$!
for _ in $(seq 1 200); do grep -q "Daemon is ready" "$work/daemon.log" && break; sleep 0.1; done
grep -q "Daemon is ready" "$work/daemon.log" || { cat "$work/daemon.log" >&2; exit 1; }
name=$("$node" name publish --quieter "/ipfs/$root_cid" 2>/dev/null || "$node" name publish "/ipfs/$root_cid" | sed -n 's/^Published to \([^:]*\):.*/\1/p')
gateway=http://127.0.0.1:$gateway_port

# nginx on the same files; the CAR it serves is the gateway's own reply, saved.
curl -sf "$gateway/ipfs/$car_cid/?format=car" -o "$site/folder.car"
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $(taskset -c "$server_cpus" nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000;
    client_body_temp_path $work/nginx/tmp/body;
    proxy_temp_path $work/nginx/tmp/proxy;
    fastcgi_temp_path $work/nginx/tmp/fastcgi;
    uwsgi_temp_path $work/nginx/tmp/uwsgi;
    scgi_temp_path $work/nginx/tmp/scgi;
    types { text/html html; application/octet-stream bin; application/vnd.ipld.car car; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $site;
        location /list/ { autoindex on; }
    }
}
CONF
taskset -c "$server_cpus" "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$nginx_port/index.html" -o /dev/null && break; sleep 0.1; done
curl -sf "http://127.0.0.1:$nginx_port/index.html" -o /dev/null || { cat "$work/nginx/logs/error.log" >&2; exit 1; }

# One wrk run; prints "requests/s bytes/s p50 p99" (latencies in ms).
measure() {
    local out
    out=$(taskset -c "$wrk_cpus" wrk -t$threads -c"$connections" -d"${seconds}s" --latency "$1")
    awk '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
        function bytes(v) { if (v ~ /KB$/) return v * 1024; if (v ~ /MB$/) return v * 1048576; if (v ~ /GB$/) return v * 1073741824; return v + 0 }
        /Requests\/sec/ { rps = $2 }
        /Transfer\/sec/ { bps = bytes($2) }
        $1 == "50%" { p50 = ms($2) }
        $1 == "99%" { p99 = ms($2) }
        /Non-2xx/ { bad = $NF }
        END { printf "%.0f %.0f %.3f %.3f %s\n", rps, bps, p50, p99, (bad == "" ? 0 : bad) }' <<< "$out"
}

cases=(
    "4 KB pages|/ipfs/$root_cid/page-1.html|/page-1.html"
    "2 MB file|/ipfs/$root_cid/big.bin|/big.bin"
    "directory listing|/ipfs/$root_cid/list/|/list/"
    "/ipns/ page|/ipns/$name/page-2.html|/page-2.html"
    "folder as CAR|/ipfs/$car_cid/?format=car|/folder.car"
)
for c in "${cases[@]}"; do # warm both, and check that both answer
    IFS='|' read -r _ ours theirs <<< "$c"
    curl -sf "$gateway$ours" -o /dev/null || { echo "the gateway does not serve $ours" >&2; exit 1; }
    curl -sf "http://127.0.0.1:$nginx_port$theirs" -o /dev/null || { echo "nginx does not serve $theirs" >&2; exit 1; }
done

# The node hashes a block file changed in the last two seconds again at each read (a write in
# the same clock tick would not show): the runs start once the site's blocks are older than
# that, as a site's blocks are when it is served.
sleep "$(awk -v added="$added_at" -v now="$(date +%s.%N)" 'BEGIN { left = added + 3 - now; print (left > 0 ? left : 0) }')"

echo "wrk -t$threads -c$connections -d${seconds}s on cpus $wrk_cpus, servers on cpus $server_cpus, $runs runs; $(nproc) cores;" \
    "gateway pid $node_pid, nginx $("$nginx" -v 2>&1 | sed 's/.*\///')"
echo "figures: median (lowest-highest) over the runs; the ratio is the gateway's over nginx's of the same run"
results=$work/results
for c in "${cases[@]}"; do
    IFS='|' read -r label ours theirs <<< "$c"
    for run in $(seq 1 "$runs"); do
        load=$(cut -d' ' -f1 /proc/loadavg)
        read -r g_rps g_bps g_p50 g_p99 g_bad <<< "$(measure "$gateway$ours")"
        read -r n_rps n_bps n_p50 n_p99 n_bad <<< "$(measure "http://127.0.0.1:$nginx_port$theirs")"
        echo "$label|$run|$load|$g_rps|$g_bps|$g_p50|$g_p99|$g_bad|$n_rps|$n_bps|$n_p50|$n_p99|$n_bad" >> "$results"
    done
done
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
    function row(name, g, ng, n, format, goal,   i, r) {
        for (i = 1; i <= n; i++) r[i] = (ng[i] > 0 ? g[i] / ng[i] : 0)
        printf "  %-11s %-28s %-28s %-24s %s\n", name, figure(g, n, format), figure(ng, n, format), figure(r, n, "%.2fx"), goal
    }
    function flush(   i) {
        if (label == "") return
        printf "%s (load %s; errors gateway/nginx %s)\n", label, loads, errors
        printf "  %-11s %-28s %-28s %-24s %s\n", "", "gateway", "nginx", "ratio", "goal"
        row("requests/s", grps, nrps, n, "%.0f", label == "4 KB pages" ? ">= 0.50x" : "")
        row("MB/s", gbps, nbps, n, "%.1f", label == "2 MB file" ? ">= 0.90x" : "")
        row("p50 ms", g50, n50, n, "%.2f", "")
        row("p99 ms", g99, n99, n, "%.2f", "<= 2.00x")
        n = 0; loads = ""; errors = ""
    }
    $1 != label { flush(); label = $1 }
    {
        n++
        grps[n] = $4; gbps[n] = $5 / 1048576; g50[n] = $6; g99[n] = $7
        nrps[n] = $9; nbps[n] = $10 / 1048576; n50[n] = $11; n99[n] = $12
        loads = loads (loads == "" ? "" : " ") $3
        errors = errors (errors == "" ? "" : " ") $8 "/" $13
    }
    END { flush() }' "$results"
echo "node memory: $(grep -E '^(VmRSS|VmHWM)' /proc/$node_pid/status | tr -s ' \t' ' ' | paste -sd ',')"
