#!/usr/bin/env bash
# Makes a demo certificate authority and a password-protected PKCS#12 signature
# key for each user named, for the signature library and velaris-server, and
# the authority's list of revoked certificates.
#
#   scripts/make-demo-keys.sh [options] OUTDIR [USER...]
#     --post TEXT        post written into the attribute certificates ("Инспектор")
#     --org TEXT         organisation ("ИМНС (демонстрационная)")
#     --no-attr-certs    no attribute certificates: the key's own certificate signs
#     --days N           validity of the users' certificates (730)
#     --revoke USER      revoke every certificate of USER (may be repeated)
#     --crl-days N       the revocation list is due again after N days (30)
#
# OUTDIR receives:
#   ca/ca.pem               the authority certificate (the server's trusted CA file)
#   ca/crl.pem              its revocation list (the server's crl_file), issued anew at every run
#   ca/ca.key, ca/ca.pass   the authority's encrypted key and its password (0600)
#   ca/index.txt            the authority's record of revoked certificates
#   keys/USER.p12           the user's key with its certificate, password-protected
#   keys/USER-attr.crt      the user's attribute certificate (post, organisation)
#   certs/USER.pem          the user's certificates, for registering them on the server
#   passwords/USER.pass     the key's password (0600)
#   USER.ini                the library's non-interactive configuration for the user
#   interactive.ini         the configuration that asks for the key and password
# An existing authority is reused and an existing user's key is kept, so users
# can be added or revoked later. A server that reads ca/crl.pem refuses a
# revoked certificate from its next signature on, and every certificate once
# the list is older than --crl-days: run the script again to renew it. Private
# keys never leave the encrypted files, which are protected with AES-256 under
# 600,000 PBKDF2 iterations and an HMAC-SHA-256 of as many.
set -euo pipefail

POST="Инспектор"
ORG="ИМНС (демонстрационная)"
ATTR=1
DAYS=730
CRL_DAYS=30
# PBKDF2 iterations of the key files, far above the 2,048 openssl takes by default.
ITER=600000
REVOKE=()
while [ $# -gt 0 ]; do
    case "$1" in
        --post) POST="$2"; shift 2 ;;
        --org) ORG="$2"; shift 2 ;;
        --no-attr-certs) ATTR=0; shift ;;
        --days) DAYS="$2"; shift 2 ;;
        --revoke) REVOKE+=("$2"); shift 2 ;;
        --crl-days) CRL_DAYS="$2"; shift 2 ;;
        -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --) shift; break ;;
        -*) echo "make-demo-keys: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ $# -lt 1 ]; then
    echo "usage: $0 [--post TEXT] [--org TEXT] [--no-attr-certs] [--days N] [--revoke USER] [--crl-days N] OUTDIR [USER...]" >&2
    exit 2
fi
command -v openssl >/dev/null || { echo "make-demo-keys: the openssl command is needed" >&2; exit 1; }
[[ "$DAYS" =~ ^[0-9]+$ ]] || { echo "make-demo-keys: --days takes a number" >&2; exit 2; }
[[ "$CRL_DAYS" =~ ^[1-9][0-9]*$ ]] || { echo "make-demo-keys: --crl-days takes a number" >&2; exit 2; }

OUT="$1"; shift
for user in "$@" ${REVOKE[@]+"${REVOKE[@]}"}; do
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
# What "openssl ca" needs to revoke certificates and issue the list.
cat > "$WORK/ca.cnf" <<EOF
[ca]
default_ca = demo
[demo]
database = $OUT/ca/index.txt
crlnumber = $OUT/ca/crlnumber
default_md = sha256
default_crl_days = $CRL_DAYS
unique_subject = no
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
        -keypbe AES-256-CBC -certpbe AES-256-CBC -macalg sha256 -iter "$ITER" \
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

# Revocations, then the list: written beside and renamed into place, so that a
# server reading it never sees half a file.
[ -f "$OUT/ca/index.txt" ] || : > "$OUT/ca/index.txt"
[ -f "$OUT/ca/crlnumber" ] || echo 01 > "$OUT/ca/crlnumber"
for user in ${REVOKE[@]+"${REVOKE[@]}"}; do
    [ -f "$OUT/certs/$user.pem" ] || { echo "make-demo-keys: no certificates of $user in $OUT/certs" >&2; exit 1; }
    # "openssl ca -revoke" takes one certificate a file.
    rm -f "$WORK"/revoke-*.pem
    awk -v dir="$WORK" '/BEGIN CERTIFICATE/ { n++ } n { print > (dir "/revoke-" n ".pem") }' "$OUT/certs/$user.pem"
    for cert in "$WORK"/revoke-*.pem; do
        serial="$(openssl x509 -in "$cert" -noout -serial | sed 's/^serial=//')"
        grep -q "^R.*	$serial	" "$OUT/ca/index.txt" && continue
        openssl ca -config "$WORK/ca.cnf" -keyfile "$CA_KEY" -passin "file:$CA_PASS" -cert "$CA_CERT" \
            -revoke "$cert" -crl_reason keyCompromise 2>/dev/null
    done
    echo "Revoked:               the certificates of $user"
done
openssl ca -config "$WORK/ca.cnf" -keyfile "$CA_KEY" -passin "file:$CA_PASS" -cert "$CA_CERT" \
    -gencrl -out "$WORK/crl.pem" 2>/dev/null
chmod 644 "$WORK/crl.pem"
mv -f "$WORK/crl.pem" "$OUT/ca/crl.pem"
echo "Revocation list:       $OUT/ca/crl.pem (due again in $CRL_DAYS days)"
echo "Trusted authority for the server: $CA_CERT"
echo "Use a key without dialogs:  VELARIS_SIGN_CONFIG=$OUT/<user>.ini"
