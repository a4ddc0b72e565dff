#pragma once
// Test keys made at test time with OpenSSL: authorities, PKCS#12 key files,
// attribute certificates, password files and the signature library's
// configuration, all in a private temporary folder. No key is ever committed.
#include "base/AppHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace signtest {

inline const QString kOidPost = QStringLiteral("1.2.112.1.2.1.1.1.1.2");
inline const QString kOidOrg = QStringLiteral("2.5.4.10");
inline const QString kOidCn = QStringLiteral("2.5.4.3");

using Subject = QList<QPair<QString, QString>>;

struct Key {
    std::shared_ptr<EVP_PKEY> pkey;
};

struct Cert {
    std::shared_ptr<X509> x509;
    Key key;                  // the certificate's private key
    QString fingerprint() const
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        X509_digest(x509.get(), EVP_sha256(), md, &n);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), n).toHex().toUpper());
    }
};

inline Key newKey()
{
    EVP_PKEY *k = EVP_EC_gen("P-256");
    if (!k)
        throw std::runtime_error("EVP_EC_gen");
    return {std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)};
}

inline void addExt(X509 *x, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("X509V3_EXT_conf_nid");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, issued by issuer (nullptr: self-signed authority).
// Validity from now+fromSecs to now+toSecs; keyUsage of a user's certificate.
inline Cert issue(const Subject &subject, const Key &key, const Cert *issuer, long fromSecs = -3600,
                  long toSecs = 365L * 24 * 3600, const char *keyUsage = "critical,digitalSignature,nonRepudiation")
{
    static uint64_t serial = 0x1000;
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(x), fromSecs);
    X509_gmtime_adj(X509_getm_notAfter(x), toSecs);
    X509_set_pubkey(x, key.pkey.get());
    X509_NAME *name = X509_get_subject_name(x);
    for (const auto &e : subject) {
        const QByteArray oid = e.first.toLatin1(), value = e.second.toUtf8();
        X509_NAME_add_entry_by_txt(name, oid.constData(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(value.constData()), -1, -1, 0);
    }
    X509 *issuerCert = issuer ? issuer->x509.get() : nullptr;
    X509_set_issuer_name(x, issuerCert ? X509_get_subject_name(issuerCert) : name);
    addExt(x, issuerCert, NID_subject_key_identifier, "hash");
    if (issuerCert) {
        addExt(x, issuerCert, NID_authority_key_identifier, "keyid");
        addExt(x, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExt(x, issuerCert, NID_key_usage, keyUsage);
    } else {
        addExt(x, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        addExt(x, nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    EVP_PKEY *signer = issuer ? issuer->key.pkey.get() : key.pkey.get();
    if (!X509_sign(x, signer, EVP_sha256()))
        throw std::runtime_error("X509_sign");
    return {std::shared_ptr<X509>(x, X509_free), key};
}

inline Cert authority(const QString &name, long fromSecs = -86400, long toSecs = 10L * 365 * 24 * 3600)
{
    return issue({{kOidCn, name}, {kOidOrg, QStringLiteral("Министерство по налогам и сборам")}}, newKey(), nullptr,
                 fromSecs, toSecs);
}

inline void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("write");
    f.close();
    if (perms)
        f.setPermissions(perms);
}

inline QByteArray pem(const std::vector<Cert> &certs)
{
    BIO *bio = BIO_new(BIO_s_mem());
    for (const Cert &c : certs)
        PEM_write_bio_X509(bio, c.x509.get());
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray out(data, len);
    BIO_free(bio);
    return out;
}

// A password-protected PKCS#12 with the key, its certificate and the extra certificates.
inline void writeP12(const QString &path, const QString &password, const Cert &cert, const std::vector<Cert> &extra)
{
    STACK_OF(X509) *ca = sk_X509_new_null();
    for (const Cert &c : extra)
        sk_X509_push(ca, c.x509.get());
    const QByteArray pass = password.toUtf8();
    PKCS12 *p12 = PKCS12_create(pass.constData(), "key", cert.key.pkey.get(), cert.x509.get(), ca, 0, 0, 0, 0, 0);
    sk_X509_free(ca);
    if (!p12)
        throw std::runtime_error("PKCS12_create");
    unsigned char *der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    writeFile(path, QByteArray(reinterpret_cast<char *>(der), len));
    OPENSSL_free(der);
}

// A CMS signature made directly with OpenSSL (for messages the library would
// refuse to make, such as one under an expired certificate). Like the
// library's, it names its certificate in the signing-certificate-v2 attribute
// unless signingCertificate is false.
inline QString cmsSign(const Cert &cert, const QByteArray &content, const std::vector<Cert> &chain = {},
                       unsigned extraFlags = 0, bool signingCertificate = true)
{
    // As the library does: one text under one certificate at most once a second,
    // or two signatures would have the same signed attributes. The clock is
    // OpenSSL's own (time()), which may lag behind Qt's by a few milliseconds.
    static QHash<QByteArray, qint64> lastSigned;
    const QByteArray textKey = cert.fingerprint().toLatin1() + '\0' + content;
    while (lastSigned.value(textKey, -1) >= qint64(std::time(nullptr)))
        QThread::msleep(50);
    STACK_OF(X509) *certs = sk_X509_new_null();
    for (const Cert &c : chain)
        sk_X509_push(certs, c.x509.get());
    BIO *in = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    const unsigned flags = CMS_BINARY | extraFlags | (signingCertificate ? CMS_CADES : 0u);
    CMS_ContentInfo *cms = CMS_sign(cert.x509.get(), cert.key.pkey.get(), certs, in, flags);
    lastSigned.insert(textKey, qint64(std::time(nullptr)));
    sk_X509_free(certs);
    BIO_free(in);
    if (!cms)
        throw std::runtime_error("CMS_sign");
    unsigned char *der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    const QString out = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(der), len).toBase64());
    OPENSSL_free(der);
    return out;
}

// Like cmsSign, with the signing time set to now+offsetSecs (a signer whose clock is off).
inline QString cmsSignAt(const Cert &cert, const QByteArray &content, long offsetSecs)
{
    CMS_ContentInfo *cms = CMS_sign(cert.x509.get(), cert.key.pkey.get(), nullptr, nullptr,
                                    CMS_BINARY | CMS_CADES | CMS_PARTIAL);
    if (!cms)
        throw std::runtime_error("CMS_sign");
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    ASN1_TIME *t = X509_gmtime_adj(nullptr, offsetSecs);
    CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, t->type, t, -1);
    ASN1_TIME_free(t);
    BIO *in = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    const int finalOk = CMS_final(cms, in, nullptr, CMS_BINARY);
    BIO_free(in);
    unsigned char *der = nullptr;
    const int len = finalOk ? i2d_CMS_ContentInfo(cms, &der) : 0;
    CMS_ContentInfo_free(cms);
    if (len <= 0)
        throw std::runtime_error("CMS_final");
    const QString out = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(der), len).toBase64());
    OPENSSL_free(der);
    return out;
}

// A signed message taken apart, changed by edit and put together again.
template <typename Edit>
inline QString rewritten(const QString &signature, Edit edit)
{
    const QByteArray der = QByteArray::fromBase64(signature.toLatin1());
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, der.size());
    if (!cms)
        throw std::runtime_error("d2i_CMS_ContentInfo");
    edit(cms, sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0));
    unsigned char *out = nullptr;
    const int len = i2d_CMS_ContentInfo(cms, &out);
    CMS_ContentInfo_free(cms);
    if (len <= 0)
        throw std::runtime_error("i2d_CMS_ContentInfo");
    const QString b64 = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(out), len).toBase64());
    OPENSSL_free(out);
    return b64;
}

// The same ECDSA signature with s replaced by n - s: as valid as the original
// over the same signed attributes, yet other bytes.
inline QString withNegatedS(const QString &signature)
{
    return rewritten(signature, [](CMS_ContentInfo *, CMS_SignerInfo *si) {
        ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(si);
        const unsigned char *p = ASN1_STRING_get0_data(value);
        ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(value));
        EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        if (!sig || !group)
            throw std::runtime_error("ECDSA_SIG");
        const BIGNUM *r = nullptr, *s = nullptr;
        ECDSA_SIG_get0(sig, &r, &s);
        BIGNUM *negated = BN_new();
        BN_sub(negated, EC_GROUP_get0_order(group), s);
        if (BN_cmp(negated, s) == 0)
            throw std::runtime_error("s = n - s");
        ECDSA_SIG_set0(sig, BN_dup(r), negated);
        unsigned char *der = nullptr;
        const int len = i2d_ECDSA_SIG(sig, &der);
        ASN1_OCTET_STRING_set(value, der, len);
        OPENSSL_free(der);
        ECDSA_SIG_free(sig);
        EC_GROUP_free(group);
    });
}

// The same message pointed at another certificate of the same key (the
// signer's issuer and serial number made those of other, other added to the
// certificates): the signature value still matches.
inline QString repointed(const QString &signature, const Cert &other)
{
    return rewritten(signature, [&](CMS_ContentInfo *cms, CMS_SignerInfo *si) {
        ASN1_OCTET_STRING *keyid = nullptr;
        X509_NAME *issuer = nullptr;
        ASN1_INTEGER *serial = nullptr;
        if (CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial) != 1 || !serial)
            throw std::runtime_error("signer id");
        ASN1_STRING_copy(serial, X509_get0_serialNumber(other.x509.get()));
        CMS_add1_cert(cms, other.x509.get());
    });
}

// A revocation list of authority ca naming the revoked certificates, issued
// now+fromSecs and next due now+toSecs.
inline QByteArray crlPem(const Cert &ca, const std::vector<Cert> &revoked, long fromSecs = -3600,
                         long toSecs = 30L * 86400)
{
    X509_CRL *crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.x509.get()));
    ASN1_TIME *t = X509_gmtime_adj(nullptr, fromSecs);
    X509_CRL_set1_lastUpdate(crl, t);
    ASN1_TIME_free(t);
    t = X509_gmtime_adj(nullptr, toSecs);
    X509_CRL_set1_nextUpdate(crl, t);
    ASN1_TIME_free(t);
    for (const Cert &c : revoked) {
        X509_REVOKED *r = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(r, X509_get_serialNumber(c.x509.get()));
        ASN1_TIME *when = X509_gmtime_adj(nullptr, fromSecs);
        X509_REVOKED_set_revocationDate(r, when);
        ASN1_TIME_free(when);
        X509_CRL_add0_revoked(crl, r);
    }
    X509_CRL_sort(crl);
    if (!X509_CRL_sign(crl, ca.key.pkey.get(), EVP_sha256()))
        throw std::runtime_error("X509_CRL_sign");
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray out(data, len);
    BIO_free(bio);
    X509_CRL_free(crl);
    return out;
}

// Number of certificates a Base64 signed message carries.
inline int certificatesIn(const QString &signature)
{
    const QByteArray der = QByteArray::fromBase64(signature.toLatin1());
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, der.size());
    if (!cms)
        return -1;
    STACK_OF(X509) *certs = CMS_get1_certs(cms);
    const int n = certs ? sk_X509_num(certs) : 0;
    sk_X509_pop_free(certs, X509_free);
    CMS_ContentInfo_free(cms);
    return n;
}

// A folder with an authority, one user's key file and configuration:
//   ca.pem, keys/<user>.p12, keys/<user>-<n>.crt (attribute certificates),
//   <user>.pass (0600), sign.ini (non-interactive) and sign-ask.ini (dialogs).
struct Fixture {
    std::unique_ptr<QTemporaryDir> dir;
    Cert ca;
    Cert user;                  // the key's own certificate
    std::vector<Cert> attrCerts;
    QString password = QStringLiteral("s3cret-Ivanov");

    QString path(const QString &name) const { return QDir(dir->path()).filePath(name); }
    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString autoConfig() const { return path(QStringLiteral("sign.ini")); }
    QString askConfig() const { return path(QStringLiteral("sign-ask.ini")); }

    // attributeCerts: how many attribute certificates to issue for the key.
    explicit Fixture(int attributeCerts = 2, const QString &login = QStringLiteral("ivanov"))
    {
        dir = std::make_unique<QTemporaryDir>(velaris::privateTempFolder() + QStringLiteral("/sign-XXXXXX"));
        if (!dir->isValid())
            throw std::runtime_error("temporary folder");
        QDir(dir->path()).mkdir(QStringLiteral("keys"));
        ca = authority(QStringLiteral("Тестовый УЦ"));
        writeFile(caFile(), pem({ca}));
        const Key key = newKey();
        user = issue({{kOidCn, login}, {kOidOrg, QStringLiteral("ИМНС по Советскому району г. Минска")}}, key, &ca);
        static const char *posts[] = {"Инспектор", "Начальник отдела", "Заместитель начальника"};
        static const char *orgs[] = {"ИМНС по Советскому району г. Минска", "ИМНС по Ленинскому району г. Минска",
                                     "МНС"};
        for (int i = 0; i < attributeCerts; ++i) {
            attrCerts.push_back(issue({{kOidCn, login},
                                       {kOidPost, QString::fromUtf8(posts[i % 3])},
                                       {kOidOrg, QString::fromUtf8(orgs[i % 3])}},
                                      key, &ca));
            writeFile(path(QStringLiteral("keys/%1-%2.crt").arg(login).arg(i + 1)), pem({attrCerts.back()}));
        }
        writeP12(path(QStringLiteral("keys/%1.p12").arg(login)), password, user, {ca});
        writeFile(path(login + QStringLiteral(".pass")), password.toUtf8() + "\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        writeConfig(autoConfig(), QStringLiteral("%1.p12").arg(login), login + QStringLiteral(".pass"));
        writeConfig(askConfig(), {}, {});
    }

    void writeConfig(const QString &file, const QString &key, const QString &passwordFile) const
    {
        QByteArray ini = "[keys]\nfolder=keys\n";
        if (!key.isEmpty())
            ini += "[auto]\nkey=" + key.toUtf8() + "\npassword_file=" + passwordFile.toUtf8() + "\n";
        writeFile(file, ini);
    }
};

} // namespace signtest
