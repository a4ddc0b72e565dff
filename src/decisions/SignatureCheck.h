#pragma once
// Checking a signed string (the Base64 of a CMS SignedData made by the signature
// library): the signature over its content, the signer's certificate chain to a
// trusted authority, the certificate's validity dates, a signing time close to
// now, and each signature accepted only once. The server maps the returned
// signer identity to its user.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velaris {

struct TSignerIdentity {
    QList<QPair<QString, QString>> subject; // OID text = value, in the certificate's order
    QString subjectText;                    // the subject as one line (RFC 2253)
    QString issuerText;                     // the issuer likewise
    QString serial;                         // hex digits, upper case
    QString fingerprint;                    // SHA-256 of the certificate, 64 hex digits, upper case
    QDateTime notBefore;                    // UTC
    QDateTime notAfter;                     // UTC

    // The first value of an attribute, e.g. "2.5.4.3" (common name), "2.5.4.10" (organisation).
    QString value(const QString &oid) const;
};

// The identity of the first certificate of a PEM text, as the verifier reports
// its signers (so a registered fingerprint matches); nullopt when there is none.
std::optional<TSignerIdentity> CertificateIdentityFromPem(const QByteArray &pem);

enum class TSignatureFault {
    None,
    NotConfigured,    // the trusted authorities could not be read
    Malformed,        // not Base64, not a signed message, no content, not one signer, no signer certificate
    BadSignature,     // the signature does not match the content
    Untrusted,        // the chain does not end at a trusted authority
    CertificateTime,  // a certificate of the chain is expired or not yet valid
    NoSigningTime,
    StaleSigningTime, // further from now than the allowed skew
    Replayed,         // this signature was accepted before
};

struct TSignatureCheck {
    TSignatureFault fault = TSignatureFault::NotConfigured;
    QString message;        // the reason in Russian (empty when accepted)
    QByteArray content;     // the signed bytes
    QDateTime signingTime;  // UTC
    TSignerIdentity signer; // filled as soon as the signer's certificate is known

    bool ok() const { return fault == TSignatureFault::None; }
};

// Remembers accepted signatures. acceptOnce records key until expires and
// returns true, or returns false when the key is already recorded. Must be safe
// to call from several threads. The server may keep the keys in its database.
class TReplayCache
{
public:
    virtual ~TReplayCache() = default;
    virtual bool acceptOnce(const QByteArray &key, const QDateTime &expires) = 0;
};

class TMemoryReplayCache : public TReplayCache
{
public:
    bool acceptOnce(const QByteArray &key, const QDateTime &expires) override;
    int size() const;

private:
    mutable QMutex m_mutex;
    QHash<QByteArray, QDateTime> m_seen;
};

class TSignatureVerifier
{
public:
    // caFile: PEM file with the trusted authorities (intermediate authorities may
    // be added to it, or travel in the signed message).
    explicit TSignatureVerifier(const QString &caFile, int maxSkewSeconds = 300);
    ~TSignatureVerifier();
    TSignatureVerifier(const TSignatureVerifier &) = delete;
    TSignatureVerifier &operator=(const TSignatureVerifier &) = delete;

    bool isReady() const { return m_store != nullptr; }
    QString loadError() const { return m_loadError; }
    int maxSkewSeconds() const { return m_maxSkew; }

    // The cache that refuses a second presentation (not owned). Without one the
    // verifier uses its own in-memory cache.
    void setReplayCache(TReplayCache *cache) { m_cache = cache ? cache : &m_ownCache; }
    // The current time (UTC) used for the dates and the skew; tests move it.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Thread-safe; records the signature in the replay cache only when everything else holds.
    TSignatureCheck verify(const QString &signedBase64) const;

private:
    struct Store;
    Store *m_store = nullptr;
    QString m_loadError;
    int m_maxSkew;
    TMemoryReplayCache m_ownCache;
    TReplayCache *m_cache = &m_ownCache;
    std::function<QDateTime()> m_now;
};

} // namespace velaris
