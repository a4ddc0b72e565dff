#!/usr/bin/env bash
# Builds a signed self-update package of a build of the workstation, for the
# demo and for trying the update on one machine.
#
#   scripts/make-update-package.sh [options] OUTDIR
#     --build DIR         the build whose bin/ folder is packaged (build)
#     --keys DIR          the publisher's key and certificate (OUTDIR/publisher);
#                         made there when missing
#     --version V         the version written into the package (the build's own);
#                         it must be the version of the program it carries, or
#                         the updated program is offered the same update again
#     --install-cert      also install the publisher's certificate into the
#                         build's shipped data (bin/data/update-publisher.pem),
#                         so that this build trusts the packages of this key
#     --address URL       the ftp:// or https:// folder the package will be served
#                         from, for the settings printed at the end
#
# OUTDIR receives velaris-V.zip and its detached signature velaris-V.zip.p7s
# (CMS, DER), to be put together into the folder the address names. The
# package holds version.txt and the folder "Веларис" with the program, its
# run-time libraries and its data (docs/update-packages.md). The publisher's
# key is an EC P-256 key, encrypted with AES-256 under 600,000 PBKDF2
# iterations; its password is generated into KEYS/publisher.pass (0600).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
KEYS=""
VERSION=""
INSTALL_CERT=0
ADDRESS="ftp://127.0.0.1:2121/"
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) BUILD="$2"; shift 2 ;;
        --keys) KEYS="$2"; shift 2 ;;
        --version) VERSION="$2"; shift 2 ;;
        --install-cert) INSTALL_CERT=1; shift ;;
        --address) ADDRESS="$2"; shift 2 ;;
        -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "make-update-package: unknown option $1" >&2; exit 2 ;;
        *) OUT="$1"; shift ;;
    esac
done
[ -n "$OUT" ] || { echo "usage: scripts/make-update-package.sh [options] OUTDIR" >&2; exit 2; }
BIN="$BUILD/bin"
[ -x "$BIN/velaris" ] || { echo "make-update-package: no built workstation in $BIN" >&2; exit 1; }
if [ -z "$VERSION" ]; then
    VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
fi
[[ "$VERSION" =~ ^[0-9]{1,5}(\.[0-9]{1,5}){3}$ ]] || { echo "make-update-package: the version must be four numbers, got '$VERSION'" >&2; exit 2; }
case "$ADDRESS" in ftp://*/|https://*/) ;; *) echo "make-update-package: --address wants an ftp:// or https:// folder ending in /" >&2; exit 2 ;; esac
KEYS="${KEYS:-$OUT/publisher}"
mkdir -p "$OUT" "$KEYS"
umask 077

# The publisher's key: made once, kept encrypted; never written in the clear.
if [ ! -f "$KEYS/publisher.key" ]; then
    openssl rand -base64 32 > "$KEYS/publisher.pass"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 \
        | openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 600000 -passout "file:$KEYS/publisher.pass" -out "$KEYS/publisher.key"
    openssl req -new -x509 -key "$KEYS/publisher.key" -passin "file:$KEYS/publisher.pass" -days 730 \
        -subj "/O=Веларис (демонстрационный издатель)/CN=Издатель обновлений Веларис" -utf8 \
        -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
        -out "$KEYS/publisher.pem"
    chmod 0644 "$KEYS/publisher.pem"
fi

NAME="velaris-$VERSION.zip"
PACKAGE="$OUT/$NAME"
rm -f "$PACKAGE" "$PACKAGE.p7s"
umask 022
# The program, its run-time libraries and its data, under "Веларис/"; the
# interpreter stores each file's unix mode, so the program stays executable.
python3 - "$BIN" "$PACKAGE" "$VERSION" <<'PY'
import os, sys, zipfile
bin_dir, package, version = sys.argv[1:]
names = ["velaris", "libcrc32.so", "libAvCryptMail.so"]
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("version.txt", version + "\n")
    for name in names:
        path = os.path.join(bin_dir, name)
        if os.path.isfile(path):
            z.write(path, "Веларис/" + name)
    data = os.path.join(bin_dir, "data")
    for folder, dirs, files in os.walk(data):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            if os.path.islink(path) or f == "update-publisher.pem":
                continue
            z.write(path, "Веларис/data/" + os.path.relpath(path, data))
PY
openssl cms -sign -binary -in "$PACKAGE" -signer "$KEYS/publisher.pem" -inkey "$KEYS/publisher.key" \
    -passin "file:$KEYS/publisher.pass" -outform DER -out "$PACKAGE.p7s"

if [ "$INSTALL_CERT" = 1 ]; then
    install -m 0644 "$KEYS/publisher.pem" "$BIN/data/update-publisher.pem"
fi

SIZE="$(stat -c %s "$PACKAGE")"
SHA="$(sha256sum "$PACKAGE" | cut -d' ' -f1)"
echo "Package:   $PACKAGE ($SIZE bytes)"
echo "Signature: $PACKAGE.p7s"
echo "Publisher: $KEYS/publisher.pem (install it as update-publisher.pem in the workstation's data folder)"
echo
echo "velaris-server settings that announce it (append --setting update_username=... and"
echo "--setting update_password=... when the FTP server wants a user; update_address_<code>"
echo "gives a region its own folder):"
echo "  --setting update_version=$VERSION --setting update_file_name=$NAME \\"
echo "  --setting update_file_size=$SIZE --setting update_sha256=$SHA \\"
echo "  --setting update_address=$ADDRESS"
