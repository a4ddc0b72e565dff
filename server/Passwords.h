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

inline constexpr int kDefaultPbkdf2Iterations = 120000;

} // namespace velaris::server
