#include "decisions/SignatureCheck.h"

#include <QMutexLocker>

#include <openssl/pem.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>

namespace velaris {

struct TSignatureVerifier::Store {
    X509_STORE *store = nullptr;
};

namespace {

constexpr qsizetype kMaxSignedSize = 16 * 1024 * 1024;

QString hexUpper(const unsigned char *bytes, unsigned n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), n).toHex().toUpper());
}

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
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QString out = QString::fromUtf8(data, len);
    BIO_free(bio);
    return out;
}

TSignerIdentity identityOf(X509 *cert)
{
    TSignerIdentity id;
    const X509_NAME *subject = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(subject, i);
        char oid[128];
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
    if (X509_digest(cert, EVP_sha256(), md, &mdLen))
        id.fingerprint = hexUpper(md, mdLen);
    id.notBefore = fromAsn1(X509_get0_notBefore(cert));
    id.notAfter = fromAsn1(X509_get0_notAfter(cert));
    return id;
}

bool isTimeError(int err)
{
    return err == X509_V_ERR_CERT_HAS_EXPIRED || err == X509_V_ERR_CERT_NOT_YET_VALID
        || err == X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD || err == X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD;
}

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

} // namespace

QString TSignerIdentity::value(const QString &oid) const
{
    for (const auto &a : subject) {
        if (a.first == oid)
            return a.second;
    }
    return {};
}

std::optional<TSignerIdentity> CertificateIdentityFromPem(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509 *cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!cert)
        return std::nullopt;
    TSignerIdentity id = identityOf(cert);
    X509_free(cert);
    return id;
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

TSignatureVerifier::TSignatureVerifier(const QString &caFile, int maxSkewSeconds) : m_maxSkew(maxSkewSeconds)
{
    X509_STORE *store = X509_STORE_new();
    if (!store) {
        m_loadError = QStringLiteral("нет памяти");
        return;
    }
    const QByteArray path = caFile.toLocal8Bit();
    if (caFile.isEmpty() || X509_STORE_load_file(store, path.constData()) != 1
        || sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) == 0) {
        X509_STORE_free(store);
        ERR_clear_error();
        m_loadError = QStringLiteral("не удалось прочитать файл доверенных центров сертификации \"%1\"").arg(caFile);
        return;
    }
    m_store = new Store{store};
}

TSignatureVerifier::~TSignatureVerifier()
{
    if (m_store) {
        X509_STORE_free(m_store->store);
        delete m_store;
    }
}

TSignatureCheck TSignatureVerifier::verify(const QString &signedBase64) const
{
    TSignatureCheck r;
    auto refuse = [&](TSignatureFault fault, const QString &message) {
        r.fault = fault;
        r.message = message;
        ERR_clear_error();
        return r;
    };
    if (!m_store)
        return refuse(TSignatureFault::NotConfigured, QStringLiteral("Проверка подписи не настроена: ") + m_loadError);
    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTimeUtc();

    const QString malformed = QStringLiteral("Подписанная строка повреждена или не является подписанным сообщением.");
    const QByteArray ascii = signedBase64.trimmed().toLatin1();
    if (ascii.isEmpty() || ascii.size() > kMaxSignedSize)
        return refuse(TSignatureFault::Malformed, malformed);
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return refuse(TSignatureFault::Malformed, malformed);
    const QByteArray &der = decoded.decoded;
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, der.size()));
    if (!cms || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()
        || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()))
        return refuse(TSignatureFault::Malformed, malformed);
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
        return refuse(TSignatureFault::Malformed, QStringLiteral("Сообщение должно быть подписано одной подписью."));
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, 0);

    std::unique_ptr<STACK_OF(X509), CertsFree> certs(CMS_get1_certs(cms.get()));
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    X509 *signer = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
    if (!signer)
        return refuse(TSignatureFault::Malformed, QStringLiteral("В подписи нет сертификата подписавшего."));
    r.signer = identityOf(signer);

    // The chain, checked at our own time so that the check stays thread-safe.
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), m_store->store, signer, certs.get()))
        return refuse(TSignatureFault::NotConfigured, QStringLiteral("Проверка подписи не удалась: нет памяти."));
    X509_STORE_CTX_set_default(ctx.get(), "smime_sign");
    X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(now.toSecsSinceEpoch()));
    if (X509_verify_cert(ctx.get()) != 1) {
        const int err = X509_STORE_CTX_get_error(ctx.get());
        if (isTimeError(err))
            return refuse(TSignatureFault::CertificateTime,
                          QStringLiteral("Срок действия сертификата подписи истёк или ещё не наступил."));
        return refuse(TSignatureFault::Untrusted,
                      QStringLiteral("Сертификат подписи не выдан доверенным центром сертификации."));
    }

    // The signature over the content (the chain was checked just above).
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out || CMS_verify(cms.get(), certs.get(), m_store->store, nullptr, out.get(),
                           CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return refuse(TSignatureFault::BadSignature,
                      QStringLiteral("Подпись неверна: подписанный текст изменён или подпись повреждена."));
    char *data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    r.content = QByteArray(data, len);

    const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    const ASN1_TYPE *t = at >= 0 ? X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0) : nullptr;
    if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME))
        r.signingTime = fromAsn1(reinterpret_cast<const ASN1_TIME *>(t->value.asn1_string));
    if (!r.signingTime.isValid())
        return refuse(TSignatureFault::NoSigningTime, QStringLiteral("В подписи нет времени подписания."));
    if (qAbs(r.signingTime.secsTo(now)) > m_maxSkew)
        return refuse(TSignatureFault::StaleSigningTime,
                      QStringLiteral("Время подписания отличается от времени сервера более чем на %1 мин.")
                          .arg((m_maxSkew + 59) / 60));

    // One signature, one use: keyed by the signature value, which re-encoding
    // the message around it cannot change.
    const ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(si);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    if (!value || !EVP_Digest(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)), md, &mdLen,
                              EVP_sha256(), nullptr))
        return refuse(TSignatureFault::Malformed, malformed);
    if (!m_cache->acceptOnce(QByteArray(reinterpret_cast<const char *>(md), mdLen),
                             r.signingTime.addSecs(m_maxSkew)))
        return refuse(TSignatureFault::Replayed, QStringLiteral("Эта подпись уже была предъявлена."));
    r.fault = TSignatureFault::None;
    ERR_clear_error();
    return r;
}

} // namespace velaris
