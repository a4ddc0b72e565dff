#!/usr/bin/env bash
# The payer mode under a virtual X server: the main window with the local-file
# panel over a small depot of declaration files, one file selected and its
# preview, saved as a picture.
#   scripts/screenshot-payer.sh [OUTPUT-FOLDER]
# It drives the real windows through the panel's test (test_depot_panel),
# which makes its own depot folder of fixture files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="$(realpath -m "${1:-velaris-payer}")"
BUILD="${VELARIS_BUILD:-$VELARIS_ROOT/build}"
if [ ! -x "$BUILD/bin/test_depot_panel" ]; then
    ensure_packages
    VELARIS_BUILD_TARGET=test_depot_panel configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
mkdir -p "$OUT"
rm -f "$OUT"/payer.png
xvfb-run -a -s "-screen 0 1280x900x24" \
    env QT_QPA_PLATFORM=xcb VELARIS_SCREENSHOT_DIR="$OUT" VELARIS_TEST_DATA="$VELARIS_ROOT/tests/data" \
    "$BUILD/bin/test_depot_panel" pictures_payerPanel
[ -s "$OUT/payer.png" ] || { echo "No picture payer.png was saved." >&2; exit 1; }
echo "Picture saved to $OUT"
