#pragma once
// The server's check of signatures, shared by the sign-in with a key and by
// every signed decision: the signed string is checked against the trusted
// authorities and their revocation lists, and the signer's key must be
// registered for a user. Signatures are accepted once, across restarts and
// across servers sharing a database.
#include "decisions/SignatureCheck.h"

#include <QString>
#include <QStringList>

namespace velaris::server {

// The [signatures] settings.
struct KeySignInSettings {
    QString caFile;              // PEM of the trusted authorities; empty: no signature is accepted
    QString crlFile;             // PEM revocation lists of those authorities, re-read when it changes;
                                 // empty: revocation is not checked
    int maxSkewSeconds = 300;
    QStringList inspectorPosts;  // posts of attribute certificates that sign the inspector's step
    QStringList chiefPosts;      // and the chief's step; empty: the defaults of DecisionVerifier.h
};

// Loads the authorities and the revocation lists; false with *error when a
// file cannot be used.
bool configureKeySignIn(const KeySignInSettings &settings, QString *error);
// nullptr while no authorities are configured.
const TSignatureVerifier *signatureVerifier();
const KeySignInSettings &signatureSettings();

// How long the half-open session between the key check and the login lives.
inline constexpr qint64 kKeyPendingSeconds = 300;

// Registers the key of the first certificate of a PEM file for a user: every
// certificate of that key then signs as the user. false with *error (nothing
// changed) when the file holds no certificate or the key belongs to another user.
bool registerCertificateFile(const QString &userName, const QString &pemFile, QString *error);
// Removes the user's registration of the keys of the certificates of a PEM
// file; false with *error when none of them was registered for the user.
bool unregisterCertificateFile(const QString &userName, const QString &pemFile, QString *error);

} // namespace velaris::server
