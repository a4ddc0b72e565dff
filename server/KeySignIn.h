#pragma once
// Sign-in with a signature key: the signed string of the workstation is checked
// against the server's trusted authority, and its certificate must be
// registered for a user. Signatures are accepted once, across restarts and
// across servers sharing a database.
#include "decisions/SignatureCheck.h"

#include <QString>

namespace velaris::server {

struct KeySignInSettings {
    QString caFile;          // PEM of the trusted authorities; empty: key sign-in is off
    int maxSkewSeconds = 300;
};

// Loads the authorities; false with *error when the file cannot be used.
bool configureKeySignIn(const KeySignInSettings &settings, QString *error);
// nullptr while key sign-in is off.
const TSignatureVerifier *keyVerifier();

// How long the half-open session between the key check and the login lives.
inline constexpr qint64 kKeyPendingSeconds = 300;

// Registers the certificate(s) of a PEM file for a user; false with *error.
bool registerCertificateFile(const QString &userName, const QString &pemFile, QString *error);

} // namespace velaris::server
