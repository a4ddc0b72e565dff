#!/usr/bin/env bash
# Signs in to a real velaris-server (demo data) under a virtual X server, opens
# a seeded declaration with goods and section 3 in the declaration window and
# saves pictures of the window (head, goods, section 3) and of the item window.
#   scripts/screenshot-declaration.sh [OUTPUT-FOLDER]
# It drives the real windows through the declaration window's live test
# (test_declaration_window), which starts its own server on a free loopback port.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="$(realpath -m "${1:-velaris-declaration}")"
BUILD="${VELARIS_BUILD:-$VELARIS_ROOT/build}"
if [ ! -x "$BUILD/bin/test_declaration_window" ] || [ ! -x "$BUILD/bin/velaris-server" ]; then
    ensure_packages
    VELARIS_BUILD_TARGET=test_declaration_window configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
mkdir -p "$OUT"
rm -f "$OUT"/declaration-*.png "$OUT"/item.png
xvfb-run -a -s "-screen 0 1280x900x24" \
    env QT_QPA_PLATFORM=xcb VELARIS_SCREENSHOT_DIR="$OUT" VELARIS_TEST_DATA="$VELARIS_ROOT/tests/data" \
    "$BUILD/bin/test_declaration_window" pictures_declarationWithGoodsAndSection3
for f in declaration-head.png declaration-goods.png declaration-section3.png item.png; do
    [ -s "$OUT/$f" ] || { echo "No picture $f was saved." >&2; exit 1; }
done
echo "Pictures saved to $OUT"
