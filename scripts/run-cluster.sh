#!/usr/bin/env bash
# Several velaris-server processes on one PostgreSQL behind HAProxy, all on
# loopback, in a private temporary folder that is removed at the end.
#
#   scripts/run-cluster.sh [--decls N]   PostgreSQL, three server processes with
#                                        the demo data (N declarations, default
#                                        5000) and the balancer on 127.0.0.1:8080
#                                        (VELARIS_CLUSTER_PORT), until Ctrl-C
#   scripts/run-cluster.sh --test [ctest arguments...]
#                                        the cluster test (CTest label "cluster"):
#                                        32 clients, a process killed, the
#                                        database restarted
#   scripts/run-cluster.sh --bench       the cluster benchmark: searches and saves
#                                        through one and through three processes
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$VELARIS_ROOT/scripts/private-postgres.sh"
ensure_packages
ensure_packages "$VELARIS_ROOT/scripts/cluster-packages.txt"

MODE=run
DECLS=5000
case "${1:-}" in
    --test) MODE=test; shift ;;
    --bench) MODE=bench; shift ;;
    --decls) DECLS="$2"; shift 2 ;;
esac

BUILD="${VELARIS_BUILD_DIR:-$VELARIS_ROOT/build}"
HAPROXY="$(command -v haproxy || echo /usr/sbin/haproxy)"
ROOT="$(mktemp -d "${TMPDIR:-/tmp}/velaris-cluster.XXXXXX")"
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    private_postgres_stop
    rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The database keeps PostgreSQL's default limit of 100 connections: three
# processes with pools of eight stay well under it.
private_postgres_start "$ROOT" 54331 velaris

case "$MODE" in
test)
    VELARIS_BUILD_TARGET=velaris-server configure_and_build "$BUILD"
    cmake --build "$BUILD" --target test_cluster
    export VELARIS_CLUSTER_TEST=1 VELARIS_TEST_DB=postgres VELARIS_CLUSTER_HAPROXY="$HAPROXY"
    start=$(date +%s)
    ctest --test-dir "$BUILD" -L cluster --output-on-failure -V --timeout 3600 "$@"
    echo "Velaris: the cluster test took $(( $(date +%s) - start )) s"
    exit 0
    ;;
bench)
    BENCH_BUILD="$VELARIS_ROOT/build-bench"
    VELARIS_BUILD_TARGET=bench_cluster configure_and_build "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release
    export VELARIS_CLUSTER_HAPROXY="$HAPROXY"
    "$BENCH_BUILD/bin/bench_cluster" "$@"
    exit 0
    ;;
esac

VELARIS_BUILD_TARGET=velaris-server configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
SERVER="$BUILD/bin/velaris-server"
PORT="${VELARIS_CLUSTER_PORT:-8080}"
SERVER_PORTS=(18081 18082 18083)

# Starts server process $1 on its port and waits until it listens.
start_server() {
    local n="$1"
    shift
    mkdir -p "$ROOT/server$n"
    "$SERVER" --db postgres --data-dir "$ROOT/server$n" --listen "127.0.0.1:${SERVER_PORTS[$((n - 1))]}" \
        --trusted-proxy 127.0.0.1 --db-pool 8 "$@" >"$ROOT/server$n.log" 2>&1 &
    PIDS+=($!)
    local pid=$!
    for _ in $(seq 1 600); do
        grep -q "listening on" "$ROOT/server$n.log" && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$ROOT/server$n.log" >&2; echo "Velaris: server $n did not start." >&2; exit 1; }
        sleep 0.5
    done
    echo "Velaris: server $n did not start in time." >&2
    exit 1
}

# The first process makes the schema and the demo data (the others would
# wait for it under the start-up lock anyway); then the other two.
echo "Velaris: PostgreSQL in $ROOT, generating $DECLS demo declarations..."
start_server 1 --seed-demo "$DECLS"
start_server 2
start_server 3

SERVERS=""
for i in 0 1 2; do
    SERVERS+="    server s$((i + 1)) 127.0.0.1:${SERVER_PORTS[$i]}"$'\n'
done
sed -e "s|@BIND@|127.0.0.1:$PORT|" -e "/@SERVERS@/{
r /dev/stdin
d
}" "$VELARIS_ROOT/scripts/cluster/haproxy.cfg.in" <<<"$SERVERS" >"$ROOT/haproxy.cfg"
"$HAPROXY" -c -q -f "$ROOT/haproxy.cfg"
"$HAPROXY" -f "$ROOT/haproxy.cfg" -db >"$ROOT/haproxy.log" 2>&1 &
PIDS+=($!)

echo "Velaris: three server processes (logs in $ROOT/server*.log) behind HAProxy at"
echo "         http://127.0.0.1:$PORT/WSTest/services/WSInterface"
echo "Velaris: the demo users' passwords:"
cat "$ROOT/server1/demo-passwords.txt"
echo "Velaris: a workstation: build/bin/velaris --home build/demo (scripts/run-velaris.sh sets it to port 8080)."
echo "Velaris: Ctrl-C stops the cluster and removes its folder."
wait
