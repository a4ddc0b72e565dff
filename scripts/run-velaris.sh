#!/usr/bin/env bash
# Builds Velaris and starts it against a local velaris-server with demo data
# (the README's run command). Extra arguments go to the workstation.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages

BUILD="$VELARIS_ROOT/build"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The demo keeps its settings, database and work folders here, apart from any real install.
DEMO_HOME="${VELARIS_DEMO_HOME:-$BUILD/demo}"
mkdir -p "$DEMO_HOME"
INI="$DEMO_HOME/velaris.ini"
if [ ! -f "$INI" ]; then
    printf '[DMTv]\nTypeWork=Service\nDefUrl=http://127.0.0.1:8080/WSTest/services/WSInterface\nDefWsdl=http://127.0.0.1:8080/WSTest/services/WSInterface?wsdl\n' > "$INI"
fi
# The list shows the colours an inspector would have set for the statuses
# (kept when the user has set colours of his own).
if ! grep -q '^Status_[0-9]*_ColorRow=' "$INI"; then
    if grep -q '^\[TFrmOpt\]' "$INI"; then
        # Into the section the settings window already wrote.
        COLORS="$(mktemp)"
        grep -v -e '^\s*;' -e '^\[' "$VELARIS_ROOT/scripts/demo/colors.ini" > "$COLORS"
        sed -i "/^\[TFrmOpt\]/r $COLORS" "$INI"
        rm -f "$COLORS"
    else
        printf '\n' >> "$INI"
        cat "$VELARIS_ROOT/scripts/demo/colors.ini" >> "$INI"
    fi
fi

SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true; }
trap cleanup EXIT

if [ -x "$BUILD/bin/velaris-server" ]; then
    "$BUILD/bin/velaris-server" --data-dir "$DEMO_HOME/server" --seed-demo 2000 &
    SERVER_PID=$!
    # The first start seeds the demo data; wait until the port answers.
    for _ in $(seq 1 240); do
        (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null && break
        kill -0 "$SERVER_PID" 2>/dev/null || { echo "Velaris: velaris-server did not start." >&2; break; }
        sleep 0.5
    done
    # The server keeps the demo users' passwords in a file of its own user only.
    if [ -f "$DEMO_HOME/server/demo-passwords.txt" ]; then
        echo "Velaris: sign in as one of these demo users (passwords from $DEMO_HOME/server/demo-passwords.txt;"
        echo "         delete $DEMO_HOME/server to start afresh with new ones):"
        cat "$DEMO_HOME/server/demo-passwords.txt"
    fi
else
    echo "Velaris: velaris-server is not built yet; the workstation starts alone in the inspector mode."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Velaris: no display found; starting under a virtual X server (Xvfb)."
    xvfb-run -a "$BUILD/bin/velaris" --home "$DEMO_HOME" "$@"
else
    "$BUILD/bin/velaris" --home "$DEMO_HOME" "$@"
fi
