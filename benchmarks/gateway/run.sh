#!/usr/bin/env bash
# The node's gateway beside nginx, serving the same folder on 127.0.0.1 in one run, measured
# with wrk in pairs: one 4 KB page, 2,000 distinct 4 KB pages, the same with the visitors'
# heads varying (User-Agent, Accept-Encoding), the same again with a query of each request's own
# (which no kept reply answers: the gateway resolves and reads every one), a 2 MB file, a
# directory listing, a page through an /ipns/ name and a folder as a CAR. Each pair runs
# VORLET_BENCH_RUNS times (3), gateway and nginx in turn; prints requests/s, bytes/s, p50 and p99
# of both with the ratios, as medians with their ranges, the goal for each ratio, the machine's
# load at each run and the node's memory.
# Each of VORLET_BENCH_MODES runs the whole set with both servers started anew on the same
# processors: "2" puts them on VORLET_BENCH_SERVER_CPUS (two cores) and wrk on
# VORLET_BENCH_WRK_CPUS (two others); "all" puts servers and wrk on every processor, nginx with
# a worker for each.
#
#   benchmarks/gateway/run.sh [build dir]
#       (VORLET_BENCH_SECONDS, VORLET_BENCH_CONNECTIONS, VORLET_BENCH_RUNS, VORLET_BENCH_MODES,
#        VORLET_BENCH_SERVER_CPUS, VORLET_BENCH_WRK_CPUS, VORLET_BENCH_CASES: a pattern of labels)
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
modes=${VORLET_BENCH_MODES:-2 all}
case_pattern=${VORLET_BENCH_CASES:-.}
all_cpus=0-$(($(nproc) - 1))
[ -x "$node" ] || { echo "no node program under $build/bin/resources: build first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlet-gateway-bench.XXXXXX)
chmod 755 "$work" # nginx's workers drop to an unprivileged user and must read the site
node_pid=""
nginx_pid=""
cleanup() {
    [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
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
mkdir -p "$site/pages"
body=$(printf 'lorem ipsum dolor sit amet %.0s' $(seq 1 160))
for i in $(seq 1 2000); do
    head -c 4096 <<< "<!DOCTYPE html><html><body><p>page $i</p>$body</body></html>" > "$site/pages/page-$i.html"
done

# wrk's requests: 2,000 pages in turn from a random start, with each request's head another, and
# with a query of its own.
cat > "$work/pages.lua" <<'LUA'
local prefix = os.getenv("BENCH_PREFIX")
local vary = os.getenv("BENCH_VARY") == "1"
local query = os.getenv("BENCH_QUERY") == "1"
local count = 2000
local i = 0
local agents = {
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
    "curl/8.5.0",
}
local encodings = { "gzip, deflate, br", "gzip, deflate", "br", "identity", "gzip" }
init = function(args)
    math.randomseed(os.time() + tonumber(tostring({}):sub(8), 16))
    i = math.random(count)
end
request = function()
    i = i % count + 1
    local path = prefix .. "/pages/page-" .. i .. ".html"
    if query then
        path = path .. "?visit=" .. math.random(1000000000)
    end
    if not vary then
        return wrk.format("GET", path)
    end
    return wrk.format("GET", path, {
        ["User-Agent"] = agents[i % #agents + 1] .. " visitor/" .. math.random(1000000),
        ["Accept-Encoding"] = encodings[i % #encodings + 1],
        ["Accept-Language"] = (i % 2 == 0) and "en-US,en;q=0.9" or "de-DE,de;q=0.8,en;q=0.5",
    })
end
LUA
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

start_node() { # on the processors $1
    taskset -c "$1" "$node" daemon --offline > "$work/daemon.log" 2>&1 &
    node_pid=$!
    for _ in $(seq 1 200); do grep -q "Daemon is ready" "$work/daemon.log" && break; sleep 0.1; done
    grep -q "Daemon is ready" "$work/daemon.log" || { cat "$work/daemon.log" >&2; exit 1; }
}
stop_servers() {
    [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    node_pid=""
    nginx_pid=""
    return 0
}

start_node "$all_cpus"
name=$("$node" name publish --quieter "/ipfs/$root_cid" 2>/dev/null || "$node" name publish "/ipfs/$root_cid" | sed -n 's/^Published to \([^:]*\):.*/\1/p')
gateway=http://127.0.0.1:$gateway_port
# nginx serves the same CAR: the gateway's own reply, saved.
curl -sf "$gateway/ipfs/$car_cid/?format=car" -o "$site/folder.car"
stop_servers

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
start_nginx() { # on the processors $1, a worker for each
    cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $(taskset -c "$1" nproc);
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
    taskset -c "$1" "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$nginx_port/index.html" -o /dev/null && break; sleep 0.1; done
    curl -sf "http://127.0.0.1:$nginx_port/index.html" -o /dev/null || { cat "$work/nginx/logs/error.log" >&2; exit 1; }
}

# One wrk run against the server at $1: the path $2, or with $3 "pages" or "varied" the 2,000
# pages below it, "uncached" with a query of each request's own; prints "requests/s bytes/s p50
# p99 non-2xx" (latencies in ms).
measure() {
    local out
    if [ "$3" = one ]; then
        out=$(taskset -c "$wrk_cpus" wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$1$2")
    else
        out=$(BENCH_PREFIX="${2%/}" BENCH_VARY=$([ "$3" = varied ] && echo 1 || echo 0) \
            BENCH_QUERY=$([ "$3" = uncached ] && echo 1 || echo 0) \
            taskset -c "$wrk_cpus" wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$work/pages.lua" "$1/")
    fi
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

# label|the gateway's URL path|nginx's|how wrk asks
cases=(
    "4 KB page|/ipfs/$root_cid/page-1.html|/page-1.html|one"
    "2,000 distinct 4 KB pages|/ipfs/$root_cid|/|pages"
    "distinct pages, varied heads|/ipfs/$root_cid|/|varied"
    "distinct pages, no kept reply|/ipfs/$root_cid|/|uncached"
    "2 MB file|/ipfs/$root_cid/big.bin|/big.bin|one"
    "directory listing|/ipfs/$root_cid/list/|/list/|one"
    "/ipns/ page|/ipns/$name/page-2.html|/page-2.html|one"
    "folder as CAR|/ipfs/$car_cid/?format=car|/folder.car|one"
)
selected=()
for c in "${cases[@]}"; do
    [[ "${c%%|*}" =~ $case_pattern ]] && selected+=("$c")
done

goal() { # the goal of a row, for the label $1 and the figure $2
    case "$1|$2" in
        "4 KB page|requests/s"|"2,000 distinct 4 KB pages|requests/s"|"distinct pages, varied heads|requests/s"|"distinct pages, no kept reply|requests/s") echo ">= 0.80x" ;;
        "/ipns/ page|requests/s") echo ">= 0.60x" ;;
        "2 MB file|MB/s") echo ">= 0.90x" ;;
        *"|p99 ms") echo "<= 2.00x" ;;
    esac
}

results=$work/results
for mode in $modes; do
    if [ "$mode" = all ]; then
        server_cpus=$all_cpus
        wrk_cpus=$all_cpus
        threads=4
    else
        server_cpus=${VORLET_BENCH_SERVER_CPUS:-0-1}
        wrk_cpus=${VORLET_BENCH_WRK_CPUS:-2-3}
        threads=2
    fi
    start_node "$server_cpus"
    start_nginx "$server_cpus"
    for c in "${selected[@]}"; do # warm both, and check that both answer
        IFS='|' read -r _ ours theirs how <<< "$c"
        if [ "$how" != one ]; then
            ours="$ours/pages/page-1.html"
            theirs="/pages/page-1.html"
        fi
        curl -sf "$gateway$ours" -o /dev/null || { echo "the gateway does not serve $ours" >&2; exit 1; }
        curl -sf "http://127.0.0.1:$nginx_port$theirs" -o /dev/null || { echo "nginx does not serve $theirs" >&2; exit 1; }
    done
    # The node hashes a block file changed in the last two seconds again at each read (a write in
    # the same clock tick would not show): the runs start once the site's blocks are older than
    # that, as a site's blocks are when it is served.
    sleep "$(awk -v added="$added_at" -v now="$(date +%s.%N)" 'BEGIN { left = added + 3 - now; print (left > 0 ? left : 0) }')"
    echo "== servers on cpus $server_cpus ($(taskset -c "$server_cpus" nproc) processors), wrk -t$threads -c$connections" \
        "-d${seconds}s on cpus $wrk_cpus; $runs runs; $(nproc) cores; gateway pid $node_pid," \
        "nginx $("$nginx" -v 2>&1 | sed 's/.*\///') with $(taskset -c "$server_cpus" nproc) workers;" \
        "disk $(df -T "$work" | awk 'NR == 2 { print $2 }')"
    echo "figures: median (lowest-highest) over the runs; the ratio is the gateway's over nginx's of the same run"
    rm -f "$results"
    for c in "${selected[@]}"; do
        IFS='|' read -r label ours theirs how <<< "$c"
        for run in $(seq 1 "$runs"); do
            load=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')
            read -r g_rps g_bps g_p50 g_p99 g_bad <<< "$(measure "$gateway" "$ours" "$how")"
            read -r n_rps n_bps n_p50 n_p99 n_bad <<< "$(measure "http://127.0.0.1:$nginx_port" "$theirs" "$how")"
            echo "$label|$run|$load|$g_rps|$g_bps|$g_p50|$g_p99|$g_bad|$n_rps|$n_bps|$n_p50|$n_p99|$n_bad" >> "$results"
        done
    done
    awk -F'|' -v goals="$(for c in "${selected[@]}"; do l=${c%%|*}; for f in requests/s MB/s "p99 ms"; do echo "$l|$f|$(goal "$l" "$f")"; done; done)" '
        BEGIN { gn = split(goals, g, "\n"); for (i = 1; i <= gn; i++) { split(g[i], p, "|"); goal[p[1] "|" p[2]] = p[3] } }
        function sorted(list, n, out,   i, j, t) {
            for (i = 1; i <= n; i++) out[i] = list[i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && out[j - 1] > out[j]; j--) { t = out[j]; out[j] = out[j - 1]; out[j - 1] = t }
        }
        function figure(list, n, format,   s, median) {
            sorted(list, n, s)
            median = (n % 2) ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
            return sprintf(format " (" format "-" format ")", median, s[1], s[n])
        }
        function row(name, g, ng, n, format,   i, r) {
            for (i = 1; i <= n; i++) r[i] = (ng[i] > 0 ? g[i] / ng[i] : 0)
            printf "  %-11s %-28s %-28s %-24s %s\n", name, figure(g, n, format), figure(ng, n, format), figure(r, n, "%.2fx"), goal[label "|" name]
        }
        function flush() {
            if (label == "") return
            printf "%s (load %s; errors gateway/nginx %s)\n", label, loads, errors
            printf "  %-11s %-28s %-28s %-24s %s\n", "", "gateway", "nginx", "ratio", "goal"
            row("requests/s", grps, nrps, n, "%.0f")
            row("MB/s", gbps, nbps, n, "%.1f")
            row("p50 ms", g50, n50, n, "%.2f")
            row("p99 ms", g99, n99, n, "%.2f")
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
    stop_servers
done
