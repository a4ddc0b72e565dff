/*
 * Keeps the key sign-in state. configureKeySignIn builds a signature verifier from the trusted
 * authorities and an optional revocation list, attaches the database replay cache to it, and
 * stores it and the settings in globals that signatureVerifier and signatureSettings hand out.
 * signatureVerifier gives null until a configuration with an authorities file succeeds.
 * registerCertificateFile and unregisterCertificateFile read a user's PEM file and bind that user
 * to its key hashes, or remove those bindings.
 */
#include "KeySignIn.h"

#include "storage/SignatureStore.h"
#include "storage/UserStore.h"

#include <QDateTime>
#include <QFile>
#include <memory>

namespace velaris::server {

namespace {

class DbReplayCache : public TReplayCache
{
public:
    // Passes the replay check to the store: the key as hex text, the current time and the expiry,
    // both in seconds since the epoch.
    bool acceptOnce(const QByteArray &key, const QDateTime &expires) override
    {
        return acceptSignatureOnce(QString::fromLatin1(key.toHex()), QDateTime::currentSecsSinceEpoch(), expires.toSecsSinceEpoch());
    }
};

DbReplayCache g_replayCache;
std::unique_ptr<TSignatureVerifier> g_verifier;
KeySignInSettings g_settings;

// The certificates of a PEM file; empty with *error when there are none.
QList<TSignerIdentity> certificatesOf(const QString &userName, const QString &pemFile, std::optional<UserRecord> *user,
                                      QString *error)
{
    *user = findUserByName(userName);
    if (!*user) {
        *error = QStringLiteral("no user %1").arg(userName);
        return {};
    }
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(pemFile, f.errorString());
        return {};
    }
    const QList<TSignerIdentity> certs = CertificateIdentitiesFromPem(f.readAll());
    if (certs.isEmpty())
        *error = QStringLiteral("%1 holds no PEM certificate").arg(pemFile);
    return certs;
}

} // namespace

bool configureKeySignIn(const KeySignInSettings &settings, QString *error)
{
    // The previous verifier is dropped first, so a failed configuration leaves none behind rather
    // than the old one.
    g_verifier.reset();
    // The settings are kept even when configuration then fails.
    g_settings = settings;
    if (settings.caFile.isEmpty()) {
        if (settings.crlFile.isEmpty())
            return true;
        // Revocation lists without the authorities they belong to would check nothing.
        if (error)
            *error = QStringLiteral("a revocation list (--crl) needs the trusted authorities (--ca)");
        return false;
    }
    auto v = std::make_unique<TSignatureVerifier>(settings.caFile, settings.maxSkewSeconds);
    if (!v->isReady()) {
        if (error)
            *error = v->loadError();
        return false;
    }
    if (!settings.crlFile.isEmpty() && !v->setCrlFile(settings.crlFile)) {
        if (error)
            *error = v->crlError();
        return false;
    }
    v->setReplayCache(&g_replayCache);
    g_verifier = std::move(v);
    return true;
}

const TSignatureVerifier *signatureVerifier() { return g_verifier.get(); }

const KeySignInSettings &signatureSettings() { return g_settings; }

bool registerCertificateFile(const QString &userName, const QString &pemFile, QString *error)
{
    std::optional<UserRecord> user;
    const QList<TSignerIdentity> certs = certificatesOf(userName, pemFile, &user, error);
    if (certs.isEmpty())
        return false;
    // The first certificate is the user's; the others are of the same key or its chain.
    const TSignerIdentity &id = certs.first();
    if (!registerKey(user->id, id.keyHash, id.subjectText, id.notAfter.toString(Qt::ISODate))) {
        // When no owner is found for the key, its id falls back to 0 and the message shows "?" for
        // the name.
        const auto owner = findUserById(userOfKey(id.keyHash).value_or(0));
        *error = QStringLiteral("the key of %1 is registered for user %2: unregister it there first")
                     .arg(pemFile, owner ? owner->userName : QStringLiteral("?"));
        return false;
    }
    return true;
}

bool unregisterCertificateFile(const QString &userName, const QString &pemFile, QString *error)
{
    std::optional<UserRecord> user;
    const QList<TSignerIdentity> certs = certificatesOf(userName, pemFile, &user, error);
    if (certs.isEmpty())
        return false;
    bool removed = false;
    // Every certificate of the file is tried, while registration uses only the first. The call
    // comes before the "||", so unregisterKey still runs for each key after one has been removed.
    for (const TSignerIdentity &id : certs)
        removed = unregisterKey(user->id, id.keyHash) || removed;
    if (!removed)
        *error = QStringLiteral("no key of %1 is registered for user %2").arg(pemFile, userName);
    return removed;
}

} // namespace velaris::server
