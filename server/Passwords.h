#pragma once
// Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
#include <QByteArray>
#include <QString>

namespace velaris::server {

QString hashPassword(const QString &password, int iterations = 0);
bool verifyPassword(const QString &password, const QString &stored);
// A random password of the given length with letters and digits (at least one of each).
QString generatePassword(int length = 14);
// Cryptographically random bytes (OpenSSL RAND_bytes); throws on failure.
QByteArray randomBytes(int count);

// Current guidance for PBKDF2-HMAC-SHA256.
inline constexpr int kDefaultPbkdf2Iterations = 600000;
// A stored hash made with fewer iterations than today's (made again at the next sign-in).
bool needsRehash(const QString &stored);

} // namespace velaris::server
