#!/usr/bin/env bash
# Runs the velaris-server tests (label "server") against a throw-away local
# PostgreSQL: installs the Debian package when missing, creates a cluster in a
# private temporary folder, reachable only through its own Unix socket, runs
# it as an unprivileged user, and removes it afterwards.
#   scripts/with-postgres.sh [ctest arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages

BUILD="${VELARIS_BUILD_DIR:-$VELARIS_ROOT/build}"
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Velaris: installing postgresql"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends postgresql
fi
PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"

# initdb refuses root: run the cluster as the package's "postgres" user then.
RUNAS=()
if [ "$(id -u)" -eq 0 ]; then
    RUNAS=(runuser -u postgres --)
fi
PGROOT="$(mktemp -d "${TMPDIR:-/tmp}/velaris-pg.XXXXXX")"
chmod 0711 "$PGROOT"
mkdir -m 0700 "$PGROOT/data" "$PGROOT/socket"
[ "$(id -u)" -eq 0 ] && chown postgres "$PGROOT/data" "$PGROOT/socket"
cleanup() {
    "${RUNAS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$PGROOT"
}
trap cleanup EXIT

PORT=54329
"${RUNAS[@]}" "$PGBIN/initdb" -D "$PGROOT/data" -U velaris --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
# No TCP at all: only the private socket folder.
PGOPTS="-c listen_addresses='' -k $PGROOT/socket -p $PORT -c fsync=off -c max_connections=300"
"${RUNAS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/data/server.log" -w -o "$PGOPTS" start >/dev/null
# The tests that stop, start or restart the database under running servers call this.
cat > "$PGROOT/control.sh" <<EOF
#!/usr/bin/env bash
# $PGROOT/control.sh stop|start|restart
set -e
case "\$1" in
    stop) ${RUNAS[*]} "$PGBIN/pg_ctl" -D "$PGROOT/data" -m fast -w stop >/dev/null ;;
    start|restart) ${RUNAS[*]} "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/data/server.log" -m fast -w -o "$PGOPTS" "\$1" >/dev/null ;;
    *) exit 2 ;;
esac
EOF
chmod 0755 "$PGROOT/control.sh"
export VELARIS_TEST_PG_CONTROL="$PGROOT/control.sh"
[ "$(id -u)" -eq 0 ] && chmod 0755 "$PGROOT/socket"
"${RUNAS[@]}" "$PGBIN/createdb" -h "$PGROOT/socket" -p "$PORT" -U velaris velaris_test

export VELARIS_TEST_DB=postgres
export VELARIS_DB_HOST="$PGROOT/socket" VELARIS_DB_PORT="$PORT" VELARIS_DB_NAME=velaris_test VELARIS_DB_USER=velaris
export QT_QPA_PLATFORM=offscreen
VELARIS_BUILD_TARGET="${VELARIS_BUILD_TARGET:-velaris-server}" configure_and_build "$BUILD"
cmake --build "$BUILD" --target test_server_integration test_server_reliability test_server_answers test_server_descriptor \
    test_login_throttle test_server_keysignin test_server_rights test_server_declaration_status test_server_hostile \
    test_server_shared_db test_server_connections
start=$(date +%s)
ctest --test-dir "$BUILD" -L server --output-on-failure --timeout 900 "$@"
echo "Velaris: server tests on PostgreSQL took $(( $(date +%s) - start )) s"
