#!/usr/bin/env bash
# Prints a demo declaration from the declaration window against a real
# velaris-server (demo data) and renders the first page of its PDF to PNG
# with pdftoppm, so that the print form can be looked at.
#   scripts/screenshot-print.sh [OUTPUT-FOLDER]
# It drives the real window through the print test (test_declaration_print),
# which starts its own server on a free loopback port; the PDF is kept beside
# the picture as declaration.pdf.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="$(realpath -m "${1:-velaris-print}")"
BUILD="${VELARIS_BUILD:-$VELARIS_ROOT/build}"
if [ ! -x "$BUILD/bin/test_declaration_print" ] || [ ! -x "$BUILD/bin/velaris-server" ]; then
    ensure_packages
    VELARIS_BUILD_TARGET=test_declaration_print configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
mkdir -p "$OUT"
rm -f "$OUT/declaration.pdf" "$OUT/print-page1.png"
env QT_QPA_PLATFORM=offscreen VELARIS_SCREENSHOT_DIR="$OUT" VELARIS_TEST_DATA="$VELARIS_ROOT/tests/data" \
    "$BUILD/bin/test_declaration_print" printFromTheWindow > "$OUT/print-test.log" 2>&1 \
    || { cat "$OUT/print-test.log" >&2; exit 1; }
[ -s "$OUT/declaration.pdf" ] || { echo "No declaration was printed." >&2; exit 1; }
pdftoppm -r 110 -f 1 -l 1 -png -singlefile "$OUT/declaration.pdf" "$OUT/print-page1"
[ -s "$OUT/print-page1.png" ] || { echo "The first page was not rendered." >&2; exit 1; }
rm -f "$OUT/print-test.log"
echo "Picture saved to $OUT/print-page1.png"
