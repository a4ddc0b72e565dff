#!/usr/bin/env bash
# Starts the real workstation under a virtual X server and saves a screenshot.
#   scripts/screenshot.sh OUTPUT.png [seconds-to-wait] [-- velaris arguments]
# Without arguments after "--" it uses a fresh home folder (payer mode).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="${1:-velaris.png}"; shift || true
WAIT="${1:-3}"; shift || true
[ "${1:-}" = "--" ] && shift
BUILD="${VELARIS_BUILD:-$VELARIS_ROOT/build}"
if [ ! -x "$BUILD/bin/velaris" ]; then
    ensure_packages
    configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ARGS=("$@")
if [ ${#ARGS[@]} -eq 0 ]; then
    HOME_DIR="$(mktemp -d)"
    ARGS=(--home "$HOME_DIR")
fi
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" "${@:4}" &
    app=$!
    sleep "$3"
    import -window root "$2"
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
' _ "$BUILD/bin/velaris" "$OUT" "$WAIT" "${ARGS[@]}"
echo "Screenshot saved to $OUT"
