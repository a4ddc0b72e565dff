#include "KeySignIn.h"

#include "storage/UserStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <memory>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace velaris::server {

namespace {

class DbReplayCache : public TReplayCache
{
public:
    bool acceptOnce(const QByteArray &key, const QDateTime &expires) override
    {
        return acceptSignatureOnce(QString::fromLatin1(key.toHex()), QDateTime::currentSecsSinceEpoch(), expires.toSecsSinceEpoch());
    }
};

DbReplayCache g_replayCache;
std::unique_ptr<TSignatureVerifier> g_verifier;

} // namespace

bool configureKeySignIn(const KeySignInSettings &settings, QString *error)
{
    g_verifier.reset();
    if (settings.caFile.isEmpty())
        return true;
    auto v = std::make_unique<TSignatureVerifier>(settings.caFile, settings.maxSkewSeconds);
    if (!v->isReady()) {
        if (error)
            *error = v->loadError();
        return false;
    }
    v->setReplayCache(&g_replayCache);
    g_verifier = std::move(v);
    return true;
}

const TSignatureVerifier *keyVerifier() { return g_verifier.get(); }

bool registerCertificateFile(const QString &userName, const QString &pemFile, QString *error)
{
    const auto user = findUserByName(userName);
    if (!user) {
        *error = QStringLiteral("no user %1").arg(userName);
        return false;
    }
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(pemFile, f.errorString());
        return false;
    }
    // The first certificate of the file is the user's; the rest may be the chain.
    const QByteArray pem = f.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                                                     &X509_free);
    if (!cert) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(pemFile);
        return false;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (!X509_digest(cert.get(), EVP_sha256(), md, &mdLen)) {
        *error = QStringLiteral("cannot take the fingerprint of %1").arg(pemFile);
        return false;
    }
    const QString fingerprint = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(mdLen)).toHex().toUpper());
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    X509_NAME_print_ex(out.get(), X509_get_subject_name(cert.get()), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *text = nullptr;
    const long len = BIO_get_mem_data(out.get(), &text);
    const QString subject = QString::fromUtf8(text, qsizetype(len));
    const ASN1_TIME *till = X509_get0_notAfter(cert.get());
    struct tm tm {};
    const QString notAfter = till && ASN1_TIME_to_tm(till, &tm)
                                 ? QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC)
                                       .toString(Qt::ISODate)
                                 : QString();
    registerCertificate(user->id, fingerprint, subject, notAfter);
    return true;
}

} // namespace velaris::server
