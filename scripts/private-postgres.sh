# Sourced by scripts/with-postgres.sh and scripts/run-cluster.sh: a throw-away
# PostgreSQL in a private folder, reachable only through its own Unix socket,
# run as an unprivileged user.
#   private_postgres_start DIR PORT DBNAME [postgres -c options...]
# creates the cluster in DIR (which must exist), starts it, creates the
# database and exports VELARIS_DB_HOST, VELARIS_DB_PORT, VELARIS_DB_NAME,
# VELARIS_DB_USER and VELARIS_TEST_PG_CONTROL (DIR/control.sh
# stop|start|restart|crash-restart). private_postgres_stop stops it.

private_postgres_start() {
    local dir="$1" port="$2" db="$3"
    shift 3
    if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        echo "Velaris: installing postgresql"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends postgresql
    fi
    PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
    PGROOT="$dir"
    # initdb refuses root: run the cluster as the package's "postgres" user then.
    PG_RUNAS=()
    [ "$(id -u)" -eq 0 ] && PG_RUNAS=(runuser -u postgres --)
    chmod 0711 "$PGROOT"
    mkdir -m 0700 "$PGROOT/data" "$PGROOT/socket"
    [ "$(id -u)" -eq 0 ] && chown postgres "$PGROOT/data" "$PGROOT/socket"
    "${PG_RUNAS[@]}" "$PGBIN/initdb" -D "$PGROOT/data" -U velaris --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
    # No TCP at all: only the private socket folder.
    local opts="-c listen_addresses='' -k $PGROOT/socket -p $port"
    local o
    for o in "$@"; do opts+=" -c $o"; done
    "${PG_RUNAS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/data/server.log" -w -o "$opts" start >/dev/null
    [ "$(id -u)" -eq 0 ] && chmod 0755 "$PGROOT/socket"
    "${PG_RUNAS[@]}" "$PGBIN/createdb" -h "$PGROOT/socket" -p "$port" -U velaris "$db"
    # The tests that stop, start or restart the database under running servers call this;
    # crash-restart stops it as a power cut would (no shutdown checkpoint, recovery at start).
    cat > "$PGROOT/control.sh" <<CONTROL
#!/usr/bin/env bash
# $PGROOT/control.sh stop|start|restart|crash-restart
set -e
pgctl() { ${PG_RUNAS[*]} "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/data/server.log" -w "\$@" >/dev/null; }
case "\$1" in
    stop) pgctl -m fast stop ;;
    start) pgctl -o "$opts" start ;;
    restart) pgctl -m fast -o "$opts" restart ;;
    crash-restart) pgctl -m immediate stop; pgctl -o "$opts" start ;;
    *) exit 2 ;;
esac
CONTROL
    chmod 0755 "$PGROOT/control.sh"
    export VELARIS_TEST_PG_CONTROL="$PGROOT/control.sh"
    export VELARIS_DB_HOST="$PGROOT/socket" VELARIS_DB_PORT="$port" VELARIS_DB_NAME="$db" VELARIS_DB_USER=velaris
}

private_postgres_stop() {
    [ -n "${PGROOT:-}" ] && [ -d "$PGROOT/data" ] || return 0
    "${PG_RUNAS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -m immediate stop >/dev/null 2>&1 || true
}
