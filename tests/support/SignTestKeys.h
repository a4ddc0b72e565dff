#pragma once
// Test keys made at test time with OpenSSL: authorities, PKCS#12 key files,
// attribute certificates, password files and the signature library's
// configuration, all in a private temporary folder. No key is ever committed.
#include "base/AppHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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
// Validity from now+fromSecs to now+toSecs.
inline Cert issue(const Subject &subject, const Key &key, const Cert *issuer, long fromSecs = -3600,
                  long toSecs = 365L * 24 * 3600)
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
        addExt(x, issuerCert, NID_key_usage, "critical,digitalSignature,nonRepudiation");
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
// refuse to make, such as one under an expired certificate).
inline QString cmsSign(const Cert &cert, const QByteArray &content, const std::vector<Cert> &chain = {},
                       unsigned extraFlags = 0)
{
    STACK_OF(X509) *certs = sk_X509_new_null();
    for (const Cert &c : chain)
        sk_X509_push(certs, c.x509.get());
    BIO *in = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    CMS_ContentInfo *cms = CMS_sign(cert.x509.get(), cert.key.pkey.get(), certs, in, CMS_BINARY | extraFlags);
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
