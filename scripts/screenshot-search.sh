#!/usr/bin/env bash
# Signs in to a real velaris-server (demo data) under a virtual X server, runs a
# declaration search in the main window and saves a picture of the window, its
# list painted in the status colours of the demo home (scripts/demo/colors.ini).
#   scripts/screenshot-search.sh [OUTPUT.png]
# It drives the real windows through the search window's live test
# (test_search_live), which starts its own server on a free loopback port.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="$(realpath -m "${1:-velaris-search.png}")"
BUILD="${VELARIS_BUILD:-$VELARIS_ROOT/build}"
if [ ! -x "$BUILD/bin/test_search_live" ] || [ ! -x "$BUILD/bin/velaris-server" ]; then
    ensure_packages
    VELARIS_BUILD_TARGET=test_search_live configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
rm -f "$OUT"
xvfb-run -a -s "-screen 0 1280x900x24" \
    env QT_QPA_PLATFORM=xcb VELARIS_SCREENSHOT="$OUT" VELARIS_DEMO_COLORS="$VELARIS_ROOT/scripts/demo/colors.ini" \
    "$BUILD/bin/test_search_live" countRowsAndSums
[ -s "$OUT" ] || { echo "No screenshot was saved." >&2; exit 1; }
echo "Screenshot saved to $OUT"
