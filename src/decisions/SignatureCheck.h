#pragma once
// Checking a signed string (the Base64 of a CMS SignedData made by the signature
// library): the signature over its content, the signer's certificate chain to a
// trusted authority, the certificates' dates, their revocation (against the
// certificate revocation lists the verifier is given), the key usage, the
// signing-certificate-v2 attribute that names the very certificate signed
// under, a signing time close to now and within that certificate's dates, and
// each signature accepted only once. The server maps the signer's key to its user.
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
    QString keyHash;                        // SHA-256 of its SubjectPublicKeyInfo (DER), likewise:
                                            // the same for every certificate of one key
    QDateTime notBefore;                    // UTC
    QDateTime notAfter;                     // UTC

    // The first value of an attribute, e.g. "2.5.4.3" (common name), "2.5.4.10" (organisation).
    QString value(const QString &oid) const;
};

// The identities of the certificates of a PEM text, in their order, as the
// verifier reports its signers; empty when there is none.
QList<TSignerIdentity> CertificateIdentitiesFromPem(const QByteArray &pem);
// The first of them; nullopt when there is none.
std::optional<TSignerIdentity> CertificateIdentityFromPem(const QByteArray &pem);

enum class TSignatureFault {
    None,
    NotConfigured,          // the trusted authorities could not be read
    Malformed,              // not Base64, not a signed message, no content, not one signer, no signer certificate
    BadSignature,           // the signature does not match the content
    Untrusted,              // the chain does not end at a trusted authority
    CertificateTime,        // a certificate of the chain is expired or not yet valid, or was at the signing time
    KeyUsage,               // the signer's certificate is not meant for signing
    Revoked,                // a certificate of the chain is on its authority's revocation list
    RevocationUnknown,      // revocation lists are required and none current covers a certificate
    NoSigningCertificate,   // no signing-certificate-v2 attribute among the signed attributes
    WrongSigningCertificate,// the attribute names another certificate than the one signed under
    NoSigningTime,
    StaleSigningTime,       // further from now than the allowed skew
    Replayed,               // this signature was accepted before
};

struct TSignatureCheck {
    TSignatureFault fault = TSignatureFault::NotConfigured;
    QString message;        // the reason in Russian (empty when accepted)
    QByteArray content;     // the signed bytes
    QDateTime signingTime;  // UTC
    TSignerIdentity signer; // filled as soon as the signer's certificate is known
    // What makes a second presentation the same signature: the signer's key
    // and the signed attributes (content digest, signing time, certificate),
    // which no re-encoding of the signature value can change.
    QByteArray replayKey;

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

    bool isReady() const { return m_ready; }
    QString loadError() const { return m_loadError; }
    int maxSkewSeconds() const { return m_maxSkew; }

    // Certificate revocation lists (PEM, one or more) of the trusted
    // authorities. Once set, every certificate of a chain must be covered by a
    // current list of its issuer: a missing, unreadable or outdated list
    // refuses the signature rather than letting a revoked key through. The
    // file is read again whenever it changes. False when it cannot be read
    // now (crlError() says why; signatures are refused until it can).
    bool setCrlFile(const QString &crlFile);
    QString crlFile() const;
    QString crlError() const;

    // The cache that refuses a second presentation (not owned). Without one the
    // verifier uses its own in-memory cache.
    void setReplayCache(TReplayCache *cache) { m_cache = cache ? cache : &m_ownCache; }
    // The current time (UTC) used for the dates and the skew; tests move it.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Every check except the replay guard; nothing is recorded. Thread-safe.
    TSignatureCheck inspect(const QString &signedBase64) const;
    // Records a good inspected signature as accepted, or turns it into
    // Replayed when it was accepted before. Thread-safe.
    void acceptOnce(TSignatureCheck &check) const;
    // inspect, and acceptOnce when it holds.
    TSignatureCheck verify(const QString &signedBase64) const;

private:
    struct Store;
    std::shared_ptr<const Store> currentStore() const;
    std::shared_ptr<const Store> buildStore(QString *crlError) const;

    QString m_caFile;
    bool m_ready = false;
    QString m_loadError;
    int m_maxSkew;
    TMemoryReplayCache m_ownCache;
    TReplayCache *m_cache = &m_ownCache;
    std::function<QDateTime()> m_now;

    mutable QMutex m_storeMutex;
    mutable std::shared_ptr<const Store> m_store;
    QString m_crlFile;
    mutable QString m_crlError;
    mutable QDateTime m_crlModified; // of the file the store was built from
    mutable qint64 m_crlSize = -1;
};

} // namespace velaris
