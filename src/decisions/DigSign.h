#pragma once
// TDigSign: the signing wrapper over the signature library that lives next to
// the executable and is loaded at run time by name. Without the library the
// object still exists, every operation fails quietly and available() is false,
// which tells the windows to hide their signing buttons.
#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velaris {

// Attribute numbers and flags of the library calls the wrapper makes.
namespace avcm {
inline constexpr uint32_t kAttrCert = 0x323;
inline constexpr uint32_t kSignFirst = 0x2100000;  // with the signer's authority chain
inline constexpr uint32_t kSignNext = 0x2100800;   // the signer's certificate only
inline constexpr uint32_t kNoMore = 0xE82A0125;
inline constexpr uint32_t kCancelled = 0xE82A0131;
} // namespace avcm

// The attributes that make the caption of an attribute certificate.
inline constexpr const char *kOidPost = "1.2.112.1.2.1.1.1.1.2";
inline constexpr const char *kOidOrganisation = "2.5.4.10";

// One attribute certificate of the signer's key: its subject attributes by OID
// and the wrapper's own handle to it.
struct TAttrCert {
    uint32_t session = 0;
    uint32_t handle = 0;                         // duplicated; closed when the list is freed
    QList<QPair<QString, QString>> attributes;   // OID = value, a repeated OID keeps its last value
    QString fingerprint;                         // SHA-256 of the certificate: finds it again

    QString value(const QString &oid) const;
    // What the choice window lists: post - organisation.
    QString caption() const;
};

// Picks one of the captions; returns its index or -1 when nothing was chosen.
// It may throw: the wrapper reports the failure and treats it as no choice.
using TAttrCertChooser = std::function<int(const QStringList &captions)>;

// The chooser every wrapper uses unless given its own (the windows install the
// choice window at start-up). Without one, nothing can be chosen.
void setAttrCertChooser(TAttrCertChooser chooser);

class TDigSign
{
public:
    // Loads the library from libraryFolder (the executable's folder) and initialises it.
    explicit TDigSign(const QString &libraryFolder);
    ~TDigSign();
    TDigSign(const TDigSign &) = delete;
    TDigSign &operator=(const TDigSign &) = delete;

    // File name of the library on this platform.
    static QString libraryFileName();

    // The library is there, has every entry point and initialised: signing can be offered.
    bool available() const { return m_loaded && m_initResult == 0; }
    bool libraryLoaded() const { return m_loaded; }
    uint32_t initResult() const { return m_initResult; }
    uint32_t loginResult() const { return m_loginResult; }
    uint32_t session() const { return m_session; }

    // Opens a session (the library asks for the key and its password itself) and
    // reads the attribute certificates. True when a session exists.
    bool Login();
    // Rebuilds the list of attribute certificates; a failure leaves it empty.
    void LoadAttrCerts();
    const std::vector<std::unique_ptr<TAttrCert>> &attrCerts() const { return m_certs; }
    // Asks the chooser; the index in attrCerts() or -1.
    int SelectAttrCert();

    // Signs the bytes. On success signature is the Base64 of the signed message.
    // The first signature (or forceFirst) carries the signer's authority chain.
    bool Sign(const QByteArray &bytes, QString &signature, bool forceFirst);
    // The text's UTF-8 bytes are signed.
    bool Sign(const QString &text, QString &signature, bool forceFirst);

    // The library's text for an error code, else the wrapper's own (empty when none).
    QString ErrorText(uint32_t code) const;
    static QString tableErrorText(uint32_t code);
    // What the last failed Login or Sign has to say (empty after success).
    QString lastError() const { return m_lastError; }

    // Forgets the chosen certificate: the next signature asks again.
    void ClearAttrCert() { m_selected.clear(); }
    // Fingerprint of the chosen certificate (empty when none).
    QString selectedCertificate() const { return m_selected; }

    // A chooser for this wrapper only (else the process-wide one).
    void setChooser(TAttrCertChooser chooser) { m_chooser = std::move(chooser); }

private:
    struct Api;
    void freeCerts();
    bool fail(uint32_t code);
    TAttrCert *findSelected() const;

    QLibrary m_library;
    std::unique_ptr<Api> m_api;
    bool m_loaded = false;
    uint32_t m_initResult = 1;
    uint32_t m_loginResult = 0;
    uint32_t m_session = 0;
    bool m_firstSign = true;
    std::vector<std::unique_ptr<TAttrCert>> m_certs;
    QString m_selected;
    QString m_lastError;
    TAttrCertChooser m_chooser;
};

} // namespace velaris
