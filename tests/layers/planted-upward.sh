#!/usr/bin/env bash
# The layer check must fail when a core file includes a control: a copy of the
# tree with one such include planted in the service client.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
COPY="$(mktemp -d)"
trap 'rm -rf "$COPY"' EXIT
cp -r "$ROOT/src" "$ROOT/scripts" "$COPY/"
mkdir -p "$COPY/server" "$COPY/tools" "$COPY/fuzz"
"$COPY/scripts/check-layers.sh" "$COPY" >/dev/null
sed -i '1a #include "controls/BusyCall.h"' "$COPY/src/service/ServiceCall.cpp"
if out="$("$COPY/scripts/check-layers.sh" "$COPY")"; then
    echo "the planted upward include was not found"
    exit 1
fi
grep -q 'upward include: src/service/ServiceCall.cpp includes controls/BusyCall.h' <<<"$out"
echo "the planted upward include was found"
