#include "KeySignIn.h"

#include "storage/UserStore.h"

#include <QDateTime>
#include <QFile>
#include <memory>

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
    const auto id = CertificateIdentityFromPem(f.readAll());
    if (!id) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(pemFile);
        return false;
    }
    registerCertificate(user->id, id->fingerprint, id->subjectText, id->notAfter.toString(Qt::ISODate));
    return true;
}

} // namespace velaris::server
