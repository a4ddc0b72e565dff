#!/usr/bin/env bash
# Makes a demo certificate authority and a password-protected PKCS#12 signature
# key for each user named, for the signature library and velaris-server.
#
#   scripts/make-demo-keys.sh [options] OUTDIR USER [USER...]
#     --post TEXT        post written into the attribute certificates ("Инспектор")
#     --org TEXT         organisation ("ИМНС (демонстрационная)")
#     --no-attr-certs    no attribute certificates: the key's own certificate signs
#     --days N           validity of the users' certificates (730)
#
# OUTDIR receives:
#   ca/ca.pem               the authority certificate (the server's trusted CA file)
#   ca/ca.key, ca/ca.pass   the authority's encrypted key and its password (0600)
#   keys/USER.p12           the user's key with its certificate, password-protected
#   keys/USER-attr.crt      the user's attribute certificate (post, organisation)
#   certs/USER.pem          the user's certificates, for registering them on the server
#   passwords/USER.pass     the key's password (0600)
#   USER.ini                the library's non-interactive configuration for the user
#   interactive.ini         the configuration that asks for the key and password
# An existing authority is reused and an existing user's key is kept, so users
# can be added later. Private keys never leave the encrypted files.
set -euo pipefail

POST="Инспектор"
ORG="ИМНС (демонстрационная)"
ATTR=1
DAYS=730
while [ $# -gt 0 ]; do
    case "$1" in
        --post) POST="$2"; shift 2 ;;
        --org) ORG="$2"; shift 2 ;;
        --no-attr-certs) ATTR=0; shift ;;
        --days) DAYS="$2"; shift 2 ;;
        -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --) shift; break ;;
        -*) echo "make-demo-keys: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ $# -lt 2 ]; then
    echo "usage: $0 [--post TEXT] [--org TEXT] [--no-attr-certs] [--days N] OUTDIR USER [USER...]" >&2
    exit 2
fi
command -v openssl >/dev/null || { echo "make-demo-keys: the openssl command is needed" >&2; exit 1; }
[[ "$DAYS" =~ ^[0-9]+$ ]] || { echo "make-demo-keys: --days takes a number" >&2; exit 2; }

OUT="$1"; shift
for user in "$@"; do
    # User names become file names and certificate subjects: keep them plain.
    [[ "$user" =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] || { echo "make-demo-keys: bad user name '$user'" >&2; exit 2; }
done

umask 077
mkdir -p "$OUT/ca" "$OUT/keys" "$OUT/certs" "$OUT/passwords"
OUT="$(cd "$OUT" && pwd)"
WORK="$(mktemp -d "$OUT/.work.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# A subject value: "/" and "\" are escaped for -subj.
subj_value() { printf '%s' "$1" | sed 's/[\\/]/\\&/g'; }
new_password() { openssl rand -base64 24 | tr -d '\n' > "$1"; chmod 600 "$1"; }

# The post attribute has no name of its own in openssl: give it one.
cat > "$WORK/req.cnf" <<'EOF'
oid_section = new_oids
[new_oids]
velarisPost = 1.2.112.1.2.1.1.1.1.2
[req]
distinguished_name = dn
[dn]
EOF
cat > "$WORK/ext.cnf" <<'EOF'
[user]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

CA_KEY="$OUT/ca/ca.key"; CA_PASS="$OUT/ca/ca.pass"; CA_CERT="$OUT/ca/ca.pem"
if [ -f "$CA_KEY" ] && [ -f "$CA_CERT" ] && [ -f "$CA_PASS" ]; then
    echo "Authority kept:        $CA_CERT"
else
    new_password "$CA_PASS"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes256 \
        -pass "file:$CA_PASS" -out "$CA_KEY" 2>/dev/null
    openssl req -x509 -new -utf8 -key "$CA_KEY" -passin "file:$CA_PASS" -sha256 -days 3650 \
        -subj "/CN=Демонстрационный УЦ Веларис/O=$(subj_value "$ORG")" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -out "$CA_CERT"
    chmod 644 "$CA_CERT"
    echo "Authority created:     $CA_CERT (key $CA_KEY, password $CA_PASS)"
fi

# Issues a certificate for the key in $1 with subject $2 into $3.
issue() {
    openssl req -new -utf8 -config "$WORK/req.cnf" -key "$1" -subj "$2" -out "$WORK/req.csr"
    openssl x509 -req -in "$WORK/req.csr" -CA "$CA_CERT" -CAkey "$CA_KEY" -passin "file:$CA_PASS" \
        -set_serial "0x$(openssl rand -hex 16)" -days "$DAYS" -sha256 \
        -extfile "$WORK/ext.cnf" -extensions user -out "$3" 2>/dev/null
}

cat > "$OUT/interactive.ini" <<'EOF'
[keys]
folder=keys
EOF

for user in "$@"; do
    P12="$OUT/keys/$user.p12"; PASS="$OUT/passwords/$user.pass"
    if [ -f "$P12" ]; then
        echo "Key kept:              $P12"
        continue
    fi
    new_password "$PASS"
    KEY="$WORK/$user.key"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$KEY" 2>/dev/null
    issue "$KEY" "/CN=$user/UID=$user/O=$(subj_value "$ORG")" "$WORK/$user.pem"
    cp "$WORK/$user.pem" "$OUT/certs/$user.pem"
    if [ "$ATTR" = 1 ]; then
        issue "$KEY" "/CN=$user/velarisPost=$(subj_value "$POST")/O=$(subj_value "$ORG")" \
            "$OUT/keys/$user-attr.crt"
        cat "$OUT/keys/$user-attr.crt" >> "$OUT/certs/$user.pem"
    fi
    openssl pkcs12 -export -inkey "$KEY" -in "$WORK/$user.pem" -certfile "$CA_CERT" -name "$user" \
        -passout "file:$PASS" -out "$P12"
    rm -f "$KEY"
    chmod 644 "$OUT/certs/$user.pem"
    cat > "$OUT/$user.ini" <<EOF
[keys]
folder=keys
[auto]
key=$user.p12
password_file=passwords/$user.pass
EOF
    echo "Key for $user:$(printf '%*s' $((13 - ${#user})) '')$P12 (password $PASS, config $OUT/$user.ini)"
done
echo "Trusted authority for the server: $CA_CERT"
echo "Use a key without dialogs:  VELARIS_SIGN_CONFIG=$OUT/<user>.ini"
