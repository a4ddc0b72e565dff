/*
 * Verifies a Base64 CMS signed message with OpenSSL against trusted authorities and optional
 * revocation lists, and reports who signed what and when. TSignatureVerifier keeps an immutable
 * Store behind a mutex-guarded shared pointer. currentStore rebuilds it when the list file's time
 * or size changes, and each check holds its own copy. inspect decodes the message, checks the
 * chain, the signature, the signing time and the signing-certificate attribute, then derives a
 * replay key. verify adds acceptOnce, which records that key through m_cache.
 */
#include "decisions/SignatureCheck.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>

namespace velaris {

// One set of trusted authorities and revocation lists; never changed once
// built, so that checks running on other threads keep theirs while a changed
// list file makes a new one.
struct TSignatureVerifier::Store {
    // Owned by this Store and freed with it; the shared pointer keeps it alive while any check
    // holds it.
    X509_STORE *store = nullptr;
    ~Store() { X509_STORE_free(store); }
};

namespace {

// Limit of 16 MiB on the trimmed Base64 text, checked before decoding.
constexpr qsizetype kMaxSignedSize = 16 * 1024 * 1024;

QString hexUpper(const unsigned char *bytes, unsigned n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), n).toHex().toUpper());
}

// A null or unparsable time gives an invalid QDateTime, which inspect uses to detect a missing
// signing time; the fields are read as UTC.
QDateTime fromAsn1(const ASN1_TIME *t)
{
    struct tm tm{};
    if (!t || !ASN1_TIME_to_tm(t, &tm))
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString nameText(const X509_NAME *name)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    // RFC 2253 form without escaping bytes above 0x7F, so UTF-8 names stay readable; the memory
    // data has no terminating zero, hence the explicit length.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QString out = QString::fromUtf8(data, len);
    BIO_free(bio);
    return out;
}

QString keyHashOf(X509 *cert)
{
    unsigned char *der = nullptr;
    // Hashes the DER of the public-key info, not the whole certificate, so certificates issued for
    // one key share this value.
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0)
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    const bool ok = EVP_Digest(der, static_cast<size_t>(len), md, &mdLen, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    return ok ? hexUpper(md, mdLen) : QString();
}

TSignerIdentity identityOf(X509 *cert)
{
    TSignerIdentity id;
    const X509_NAME *subject = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(subject, i);
        char oid[128];
        // OBJ_obj2txt returns the full length even when it did not fit, so an OID of 128
        // characters or more, or a value that fails UTF-8 conversion, is left out of subject;
        // subjectText still shows it.
        const int n = OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(e), 1);
        unsigned char *utf8 = nullptr;
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
        if (n > 0 && n < static_cast<int>(sizeof oid) && len >= 0)
            id.subject.append({QString::fromLatin1(oid, n), QString::fromUtf8(reinterpret_cast<char *>(utf8), len)});
        OPENSSL_free(utf8);
    }
    id.subjectText = nameText(subject);
    id.issuerText = nameText(X509_get_issuer_name(cert));
    if (BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        if (char *h = BN_bn2hex(bn)) {
            id.serial = QString::fromLatin1(h);
            OPENSSL_free(h);
        }
        BN_free(bn);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    // fingerprint covers the whole certificate and keyHash only its key, both as uppercase hex of
    // SHA-256.
    if (X509_digest(cert, EVP_sha256(), md, &mdLen))
        id.fingerprint = hexUpper(md, mdLen);
    id.keyHash = keyHashOf(cert);
    id.notBefore = fromAsn1(X509_get0_notBefore(cert));
    id.notAfter = fromAsn1(X509_get0_notAfter(cert));
    return id;
}

bool isTimeError(int err)
{
    return err == X509_V_ERR_CERT_HAS_EXPIRED || err == X509_V_ERR_CERT_NOT_YET_VALID
        || err == X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD || err == X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD;
}

// The revocation of a certificate could not be decided from the lists at hand.
bool isCrlError(int err)
{
    switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        return true;
    default:
        return false;
    }
}

// Deleters for unique_ptr, so each early refusal in inspect frees what it holds.
struct CmsFree {
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};
struct CertsFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct EssV1Free {
    void operator()(ESS_SIGNING_CERT *s) const { ESS_SIGNING_CERT_free(s); }
};
struct EssV2Free {
    void operator()(ESS_SIGNING_CERT_V2 *s) const { ESS_SIGNING_CERT_V2_free(s); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// The DER of the one value of a signed attribute that must be a SEQUENCE.
// found: the attribute is there; false result: it is there more than once or
// not a single SEQUENCE.
bool sequenceAttribute(CMS_SignerInfo *si, int nid, bool *found, const ASN1_STRING **value)
{
    *found = false;
    *value = nullptr;
    // A second lookup that starts after the first hit detects a duplicate; an absent attribute is
    // not an error, and the caller decides by found.
    const int at = CMS_signed_get_attr_by_NID(si, nid, -1);
    if (at < 0)
        return true;
    *found = true;
    if (CMS_signed_get_attr_by_NID(si, nid, at) >= 0)
        return false;
    X509_ATTRIBUTE *attr = CMS_signed_get_attr(si, at);
    if (X509_ATTRIBUTE_count(attr) != 1)
        return false;
    const ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(attr, 0);
    if (!t || t->type != V_ASN1_SEQUENCE)
        return false;
    *value = t->value.sequence;
    return true;
}

// SHA-256 over the signer's key and the DER of every signed attribute, in order.
QByteArray replayKeyOf(const QString &keyHash, CMS_SignerInfo *si)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
        return {};
    const QByteArray key = keyHash.toLatin1();
    // The terminating zero of the hex key hash is hashed too, marking where the key ends and the
    // attributes begin.
    if (EVP_DigestUpdate(md.get(), key.constData(), static_cast<size_t>(key.size() + 1)) != 1)
        return {};
    const int count = CMS_signed_get_attr_count(si);
    // No signed attributes, or any encoding or digest failure, gives an empty key, which inspect
    // refuses as malformed.
    if (count <= 0)
        return {};
    // The signature value is not hashed. Two signatures by one key over identical signed
    // attributes, message digest and signing time included, share a key, and the second counts as
    // a replay.
    for (int i = 0; i < count; ++i) {
        unsigned char *der = nullptr;
        const int len = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(si, i), &der);
        if (len <= 0)
            return {};
        const bool ok = EVP_DigestUpdate(md.get(), der, static_cast<size_t>(len)) == 1;
        OPENSSL_free(der);
        if (!ok)
            return {};
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned outLen = 0;
    if (EVP_DigestFinal_ex(md.get(), out, &outLen) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(outLen));
}

} // namespace

QString TSignerIdentity::value(const QString &oid) const
{
    // Returns the first entry with this OID; subject keeps repeated OIDs in certificate order.
    for (const auto &a : subject) {
        if (a.first == oid)
            return a.second;
    }
    return {};
}

QList<TSignerIdentity> CertificateIdentitiesFromPem(const QByteArray &pem)
{
    QList<TSignerIdentity> out;
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!bio)
        return out;
    // Reads until PEM_read_bio_X509 fails, at the end of the input or at a block it cannot read;
    // the error left by that last read is cleared below.
    while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        out.append(identityOf(cert));
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
    return out;
}

std::optional<TSignerIdentity> CertificateIdentityFromPem(const QByteArray &pem)
{
    const QList<TSignerIdentity> all = CertificateIdentitiesFromPem(pem);
    if (all.isEmpty())
        return std::nullopt;
    // Only the first certificate is returned; an empty or unreadable input gives nullopt.
    return all.first();
}

bool TMemoryReplayCache::acceptOnce(const QByteArray &key, const QDateTime &expires)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    // A signature older than the allowed skew is refused anyway, so forgotten keys cannot come back.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (it.value() < now)
            it = m_seen.erase(it);
        else
            ++it;
    }
    // For example, with a skew of 300 s a signature made at 12:00 is held until 12:05; from
    // 12:05:01 on, inspect already refuses it as stale.
    if (m_seen.contains(key))
        return false;
    m_seen.insert(key, expires);
    return true;
}

int TMemoryReplayCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_seen.size());
}

TSignatureVerifier::TSignatureVerifier(const QString &caFile, int maxSkewSeconds)
    : m_caFile(caFile), m_maxSkew(maxSkewSeconds)
{
    // m_crlFile is still empty here, so the first store checks no revocation; setCrlFile adds the
    // lists.
    m_store = buildStore(nullptr);
    m_ready = m_store != nullptr;
    if (!m_ready)
        m_loadError = QStringLiteral("не удалось прочитать файл доверенных центров сертификации \"%1\"").arg(caFile);
}

TSignatureVerifier::~TSignatureVerifier() = default;

std::shared_ptr<const TSignatureVerifier::Store> TSignatureVerifier::buildStore(QString *crlError) const
{
    auto s = std::make_shared<Store>();
    s->store = X509_STORE_new();
    const QByteArray path = m_caFile.toLocal8Bit();
    // An empty path, an unreadable file or one holding no objects gives null, and the verifier
    // stays unready.
    if (!s->store || m_caFile.isEmpty() || X509_STORE_load_file(s->store, path.constData()) != 1
        || sk_X509_OBJECT_num(X509_STORE_get0_objects(s->store)) == 0) {
        ERR_clear_error();
        return nullptr;
    }
    if (m_crlFile.isEmpty())
        return s;
    // From here on revocation is checked for every certificate of a chain;
    // without a list that covers it, a certificate is refused.
    X509_STORE_set_flags(s->store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    const QByteArray crlPath = m_crlFile.toLocal8Bit();
    BIO *bio = BIO_new_file(crlPath.constData(), "rb");
    int lists = 0;
    // A missing file leaves bio null and skips the loop; reading stops at the first block that is
    // not a list, and lists counts the ones the store accepted.
    while (bio) {
        X509_CRL *crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
        if (!crl)
            break;
        if (X509_STORE_add_crl(s->store, crl) == 1)
            ++lists;
        X509_CRL_free(crl);
    }
    BIO_free(bio);
    ERR_clear_error();
    // A store with no lists is still returned; revocation checking is on, so every chain then
    // fails with a revocation error until a readable file appears.
    if (crlError) {
        *crlError = lists > 0 ? QString()
                              : QStringLiteral("не удалось прочитать списки отозванных сертификатов из файла \"%1\"")
                                    .arg(m_crlFile);
    }
    return s;
}

bool TSignatureVerifier::setCrlFile(const QString &crlFile)
{
    QMutexLocker lock(&m_storeMutex);
    // The path is recorded even when unready, and the false result then leaves m_crlError as it
    // was.
    m_crlFile = crlFile;
    m_crlModified = {};
    m_crlSize = -1;
    if (!m_ready)
        return false;
    const QFileInfo file(crlFile);
    // Time and size are taken before the file is read, so a change during the build shows up at
    // the next currentStore.
    m_crlModified = file.lastModified();
    m_crlSize = file.exists() ? file.size() : -1;
    // If the authorities file cannot be read now, the old store stays in use.
    if (auto s = buildStore(&m_crlError))
        m_store = std::move(s);
    return m_crlError.isEmpty();
}

QString TSignatureVerifier::crlFile() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_crlFile;
}

QString TSignatureVerifier::crlError() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_crlError;
}

std::shared_ptr<const TSignatureVerifier::Store> TSignatureVerifier::currentStore() const
{
    QMutexLocker lock(&m_storeMutex);
    if (!m_ready || m_crlFile.isEmpty())
        return m_store;
    // A changed list file (a new revocation, a list renewed) counts from the next check on.
    const QFileInfo file(m_crlFile);
    const QDateTime modified = file.lastModified();
    const qint64 size = file.exists() ? file.size() : -1;
    // Polled on every check under the mutex. When a rebuild fails, the stamps are not updated and
    // the old store stays, so the next check tries again.
    if (modified != m_crlModified || size != m_crlSize) {
        if (auto s = buildStore(&m_crlError)) {
            m_store = std::move(s);
            m_crlModified = modified;
            m_crlSize = size;
        }
    }
    return m_store;
}

TSignatureCheck TSignatureVerifier::inspect(const QString &signedBase64) const
{
    TSignatureCheck r;
    // Every refusal clears OpenSSL's error queue and returns r as filled so far, so signer and
    // content may already be set on a refused result.
    auto refuse = [&](TSignatureFault fault, const QString &message) {
        r.fault = fault;
        r.message = message;
        ERR_clear_error();
        return r;
    };
    const std::shared_ptr<const Store> store = currentStore();
    if (!store)
        return refuse(TSignatureFault::NotConfigured, QStringLiteral("Проверка подписи не настроена: ") + m_loadError);
    // An injected clock, when set, replaces the system time for every date comparison below.
    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTimeUtc();

    const QString malformed = QStringLiteral("Подписанная строка повреждена или не является подписанным сообщением.");
    const QByteArray ascii = signedBase64.trimmed().toLatin1();
    if (ascii.isEmpty() || ascii.size() > kMaxSignedSize)
        return refuse(TSignatureFault::Malformed, malformed);
    // Any character outside Base64 aborts decoding instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return refuse(TSignatureFault::Malformed, malformed);
    const QByteArray &der = decoded.decoded;
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, der.size()));
    // The DER must be consumed to its last byte, be signed data and carry its content inside;
    // trailing bytes or a detached signature are refused.
    if (!cms || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()
        || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()))
        return refuse(TSignatureFault::Malformed, malformed);
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
        return refuse(TSignatureFault::Malformed, QStringLiteral("Сообщение должно быть подписано одной подписью."));
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, 0);

    std::unique_ptr<STACK_OF(X509), CertsFree> certs(CMS_get1_certs(cms.get()));
    // Matches the signer info to a certificate carried in the message, so that get0_algs below can
    // return it.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    X509 *signer = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
    if (!signer)
        return refuse(TSignatureFault::Malformed, QStringLiteral("В подписи нет сертификата подписавшего."));
    r.signer = identityOf(signer);

    // The chain, its dates, revocation and purpose, checked at our own time so
    // that the check stays thread-safe. Lists of revoked certificates come from
    // the server's file only, never from the message.
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
    // The message's certificates serve only as untrusted intermediates; trust comes from the store
    // alone.
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), store->store, signer, certs.get()))
        return refuse(TSignatureFault::NotConfigured, QStringLiteral("Проверка подписи не удалась: нет памяти."));
    X509_STORE_CTX_set_default(ctx.get(), "smime_sign");
    X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(now.toSecsSinceEpoch()));
    if (X509_verify_cert(ctx.get()) != 1) {
        const int err = X509_STORE_CTX_get_error(ctx.get());
        // The error left in the context is mapped to a fault; anything not matched below counts as
        // untrusted.
        if (isTimeError(err))
            return refuse(TSignatureFault::CertificateTime,
                          QStringLiteral("Срок действия сертификата подписи истёк или ещё не наступил."));
        if (err == X509_V_ERR_CERT_REVOKED)
            return refuse(TSignatureFault::Revoked, QStringLiteral("Сертификат подписи отозван."));
        if (isCrlError(err))
            return refuse(TSignatureFault::RevocationUnknown,
                          QStringLiteral("Не удалось проверить, не отозван ли сертификат подписи: нет действующего "
                                         "списка отозванных сертификатов его центра."));
        // A purpose failure on the signer's own certificate is a key-usage fault; one higher in
        // the chain falls through to Untrusted.
        if (err == X509_V_ERR_INVALID_PURPOSE && X509_STORE_CTX_get_error_depth(ctx.get()) == 0)
            return refuse(TSignatureFault::KeyUsage,
                          QStringLiteral("Сертификат не предназначен для электронной подписи: использование его "
                                         "ключа её не допускает."));
        return refuse(TSignatureFault::Untrusted,
                      QStringLiteral("Сертификат подписи не выдан доверенным центром сертификации."));
    }

    // The signature over the content (the chain was checked just above).
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    // CMS_BINARY keeps the content bytes unchanged, so they can be compared with SignedTextBytes;
    // the chain is not verified a second time.
    if (!out || CMS_verify(cms.get(), certs.get(), store->store, nullptr, out.get(),
                           CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return refuse(TSignatureFault::BadSignature,
                      QStringLiteral("Подпись неверна: подписанный текст изменён или подпись повреждена."));
    char *data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    r.content = QByteArray(data, len);

    // Only the first signingTime attribute is read, and only a UTCTime or GeneralizedTime value
    // counts.
    const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    const ASN1_TYPE *t = at >= 0 ? X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0) : nullptr;
    if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME))
        r.signingTime = fromAsn1(reinterpret_cast<const ASN1_TIME *>(t->value.asn1_string));
    if (!r.signingTime.isValid())
        return refuse(TSignatureFault::NoSigningTime, QStringLiteral("В подписи нет времени подписания."));

    // The signed attributes name the certificate signed under: without that the
    // message could be re-pointed to another certificate of the same key (and
    // another post) and still verify.
    bool hasV1 = false, hasV2 = false;
    const ASN1_STRING *v1Der = nullptr, *v2Der = nullptr;
    // Either attribute appearing more than once, or not as a single SEQUENCE, makes the message
    // malformed.
    if (!sequenceAttribute(si, NID_id_smime_aa_signingCertificate, &hasV1, &v1Der)
        || !sequenceAttribute(si, NID_id_smime_aa_signingCertificateV2, &hasV2, &v2Der))
        return refuse(TSignatureFault::Malformed, malformed);
    if (!hasV2)
        return refuse(TSignatureFault::NoSigningCertificate,
                      QStringLiteral("В подписи нет подписанного атрибута signing-certificate-v2 с сертификатом "
                                     "подписавшего."));
    std::unique_ptr<ESS_SIGNING_CERT, EssV1Free> v1;
    if (hasV1) {
        const unsigned char *q = ASN1_STRING_get0_data(v1Der);
        v1.reset(d2i_ESS_SIGNING_CERT(nullptr, &q, ASN1_STRING_length(v1Der)));
        if (!v1)
            return refuse(TSignatureFault::Malformed, malformed);
    }
    const unsigned char *q = ASN1_STRING_get0_data(v2Der);
    std::unique_ptr<ESS_SIGNING_CERT_V2, EssV2Free> v2(d2i_ESS_SIGNING_CERT_V2(nullptr, &q, ASN1_STRING_length(v2Der)));
    if (!v2)
        return refuse(TSignatureFault::Malformed, malformed);
    // Checks the optional v1 and the required v2 attribute against the chain just verified, which
    // begins with the signer's certificate.
    if (OSSL_ESS_check_signing_certs(v1.get(), v2.get(), X509_STORE_CTX_get0_chain(ctx.get()), 1) <= 0)
        return refuse(TSignatureFault::WrongSigningCertificate,
                      QStringLiteral("Подпись указывает не тот сертификат, под которым она выработана."));

    // For example, a skew of 300 s refuses a difference of 301 s in either direction and reports 5
    // min; a skew of 301 s would round up to 6.
    if (qAbs(r.signingTime.secsTo(now)) > m_maxSkew)
        return refuse(TSignatureFault::StaleSigningTime,
                      QStringLiteral("Время подписания отличается от времени сервера более чем на %1 мин.")
                          .arg((m_maxSkew + 59) / 60));
    // The signing time must fall within the signer certificate's dates, both ends included.
    if (r.signingTime < r.signer.notBefore || r.signingTime > r.signer.notAfter)
        return refuse(TSignatureFault::CertificateTime,
                      QStringLiteral("Подпись выработана вне срока действия сертификата подписи."));

    // Computed only after every other check has passed; inspect does not record it, which is
    // acceptOnce's job.
    r.replayKey = replayKeyOf(r.signer.keyHash, si);
    if (r.replayKey.isEmpty())
        return refuse(TSignatureFault::Malformed, malformed);
    r.fault = TSignatureFault::None;
    ERR_clear_error();
    return r;
}

void TSignatureVerifier::acceptOnce(TSignatureCheck &check) const
{
    if (!check.ok())
        return;
    // The key is held until signing time plus the skew; after that the stale-time check refuses
    // the same signature anyway.
    if (!m_cache->acceptOnce(check.replayKey, check.signingTime.addSecs(m_maxSkew))) {
        check.fault = TSignatureFault::Replayed;
        check.message = QStringLiteral("Эта подпись уже была предъявлена.");
    }
}

TSignatureCheck TSignatureVerifier::verify(const QString &signedBase64) const
{
    // inspect alone leaves no trace; only verify makes a signature usable once.
    TSignatureCheck check = inspect(signedBase64);
    acceptOnce(check);
    return check;
}

} // namespace velaris
