#!/usr/bin/env bash
# Runs the velaris-server tests (label "server") against a throw-away local
# PostgreSQL: installs the Debian package when missing, creates a cluster in a
# private temporary folder, reachable only through its own Unix socket, runs
# it as an unprivileged user, and removes it afterwards.
#   scripts/with-postgres.sh [ctest arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$VELARIS_ROOT/scripts/private-postgres.sh"
ensure_packages

BUILD="${VELARIS_BUILD_DIR:-$VELARIS_ROOT/build}"
ROOT="$(mktemp -d "${TMPDIR:-/tmp}/velaris-pg.XXXXXX")"
cleanup() {
    private_postgres_stop
    rm -rf "$ROOT"
}
trap cleanup EXIT
private_postgres_start "$ROOT" 54329 velaris_test fsync=off max_connections=300

export VELARIS_TEST_DB=postgres
export QT_QPA_PLATFORM=offscreen
# The whole tree: every test of the label is run, and none of them stale.
configure_and_build "$BUILD"
start=$(date +%s)
ctest --test-dir "$BUILD" -L server --output-on-failure --timeout 900 "$@"
echo "Velaris: server tests on PostgreSQL took $(( $(date +%s) - start )) s"
