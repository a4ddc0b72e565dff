#!/usr/bin/env bash
# Installs the packages of scripts/make-packages.sh into a fresh Debian 12 root
# made with debootstrap and uses them there as an inspectorate would:
#   - the service's unit passes systemd-analyze verify;
#   - velaris-server runs as the unit's ExecStart line says, with its data in
#     the root's /var/lib/velaris-server, and velaris-cli calls it;
#   - its database is backed up while it runs and restored into a second
#     data folder, and a restore over the running service is refused;
#   - the workstation starts under Xvfb from its desktop entry's Exec line,
#     and with a declaration file, whose type the desktop knows;
#   - the packages are purged and nothing of theirs is left but what a purge
#     keeps by design (nothing).
# Needs root (debootstrap, chroot) and Debian's mirror; not part of CI.
# Usage: scripts/test-packages.sh [ROOT_DIR]   (default: build-packages/root)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "test-packages: run as root (debootstrap and chroot need it)" >&2
    exit 1
fi
ensure_packages "$VELARIS_ROOT/scripts/packaging-packages.txt"

PACKAGES="$VELARIS_ROOT/build-packages/packages"
if ! ls "$PACKAGES"/*.deb >/dev/null 2>&1; then
    bash "$VELARIS_ROOT/scripts/make-packages.sh"
fi
ROOT="${1:-$VELARIS_ROOT/build-packages/root}"
MIRROR="${VELARIS_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

cleanup() {
    for m in proc sys dev/pts dev; do
        mountpoint -q "$ROOT/$m" && umount -l "$ROOT/$m" || true
    done
}
trap cleanup EXIT

if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
    rm -rf "$ROOT"
    debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR"
fi
mount -t proc proc "$ROOT/proc"
mount --bind /sys "$ROOT/sys"
mount --bind /dev "$ROOT/dev"
mount --bind /dev/pts "$ROOT/dev/pts"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"

in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step() { echo "== $*"; }
fail() { echo "test-packages: FAILED: $*" >&2; exit 1; }

# A root kept from an earlier run loses what that run installed first.
if in_root dpkg-query -W velaris-common >/dev/null 2>&1; then
    in_root apt-get purge -y -q velaris velaris-server velaris-common >/dev/null || true
fi

step "what the root holds before the packages"
in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/log -o -path /run \) -prune -o -print | sort > "$ROOT/../files-before.txt"

step "install"
rm -rf "$ROOT/tmp/packages"
mkdir -p "$ROOT/tmp/packages"
cp "$PACKAGES"/*.deb "$ROOT/tmp/packages/"
in_root apt-get update -qq
debs=()
for deb in "$ROOT"/tmp/packages/*.deb; do debs+=("/tmp/packages/$(basename "$deb")"); done
in_root apt-get install -y -q --no-install-recommends systemd man-db xvfb xauth "${debs[@]}" >/dev/null

step "the unit"
in_root systemd-analyze verify /lib/systemd/system/velaris-server.service || fail "systemd-analyze verify"

step "the service as its unit starts it"
exec_line="$(sed -n 's/^ExecStart=//p' "$ROOT/lib/systemd/system/velaris-server.service")"
[ -n "$exec_line" ] || fail "no ExecStart line"
mkdir -p "$ROOT/var/lib/velaris-server"
chmod 700 "$ROOT/var/lib/velaris-server"
# The unit runs it under a user of its own; here the nobody account stands in.
chown nobody:nogroup "$ROOT/var/lib/velaris-server"
port=18765
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups \
    $exec_line --listen 127.0.0.1:$port --seed-demo 20 > "$ROOT/tmp/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 60); do
    grep -q "listening" "$ROOT/tmp/server.log" 2>/dev/null && break
    sleep 1
done
url="http://127.0.0.1:$port/WSTest/services/WSInterface"
in_root velaris-cli call --url "$url" getLoginMethod > "$ROOT/tmp/call.txt" || fail "velaris-cli call: $(cat "$ROOT/tmp/call.txt")"
# The sign-in method the service asks of the workstations: "0" password, "1" key.
grep -Eqx '[01]' "$ROOT/tmp/call.txt" || fail "unexpected answer: $(cat "$ROOT/tmp/call.txt")"

step "backup while the service runs, restore into a second data folder"
rm -rf "$ROOT/tmp/restored" "$ROOT/tmp/velaris-backup.sqlite"
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups \
    velaris-server --data-dir /var/lib/velaris-server --backup /tmp/velaris-backup.sqlite || fail "--backup"
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups \
    velaris-server --data-dir /var/lib/velaris-server --restore /tmp/velaris-backup.sqlite \
    && fail "--restore over the running service's database was not refused"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
mkdir -p "$ROOT/tmp/restored"
chown nobody:nogroup "$ROOT/tmp/restored"
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups \
    velaris-server --data-dir /tmp/restored --restore /tmp/velaris-backup.sqlite || fail "--restore"
# Byte for byte the backup, before anything opens it (opening switches its journal mode).
cmp "$ROOT/tmp/velaris-backup.sqlite" "$ROOT/tmp/restored/velaris.sqlite" || fail "the restored database differs from the backup"
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups \
    velaris-server --data-dir /tmp/restored --check-db || fail "the restored database fails its check"

step "the workstation from its desktop entry"
exec_ws="$(sed -n 's/^Exec=//p' "$ROOT/usr/share/applications/velaris.desktop" | sed 's/ %[fFuU]//')"
in_root sh -c "HOME=/tmp/ws-home QT_QPA_PLATFORM=xcb xvfb-run -a timeout 10 $exec_ws; test \$? -eq 124" \
    || fail "the workstation did not keep running under Xvfb"

step "declaration files open in the workstation"
in_root sh -c "grep -q '^application/x-velaris-declaration$' /usr/share/mime/types" \
    || fail "the declaration file type is not in the shared MIME database"
cp "$VELARIS_ROOT/tests/data/declarations/goods.xml" "$ROOT/tmp/Заявление.xml"
file_ws="$(sed -n 's/^Exec=//p' "$ROOT/usr/share/applications/velaris.desktop" | sed 's|%f|/tmp/Заявление.xml|')"
in_root sh -c "HOME=/tmp/ws-home QT_QPA_PLATFORM=xcb xvfb-run -a timeout 10 $file_ws; test \$? -eq 124" \
    || fail "the workstation did not keep running with a declaration file"
rm -f "$ROOT/tmp/Заявление.xml"

step "purge"
in_root apt-get purge -y -q velaris velaris-server velaris-common >/dev/null
in_root apt-get autoremove -y -q --purge >/dev/null
rm -rf "$ROOT/tmp/packages" "$ROOT/tmp/ws-home" "$ROOT/tmp/restored" "$ROOT/tmp/velaris-backup.sqlite"
in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/log -o -path /run \) -prune -o -print | sort > "$ROOT/../files-after.txt"
left="$(comm -13 "$ROOT/../files-before.txt" "$ROOT/../files-after.txt" | grep -i velaris || true)"
[ -z "$left" ] || fail "left behind after the purge:\n$left"
echo "test-packages: the packages install, run and go without a trace"
