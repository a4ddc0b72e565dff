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

// The password given to users who sign in with a key (they never type it):
// the server setting "standard_password", seeded with this value. Being known,
// it is never accepted as a password a person chose, and once an inspectorate
// sets its own value this one opens nothing at all.
inline constexpr const char *kStandardPasswordSetting = "standard_password";
inline constexpr const char *kBuiltInStandardPassword = "90817263k";
// Why a password may not be a user's password (the server's rules: 8
// characters at least, a digit and a letter, not a standard password), as the
// workstation says it; empty when it may.
QString passwordRuleRefusal(const QString &password, const QString &standardPassword);
// The password is a standard one: the setting's value or the built-in one.
bool isStandardPassword(const QString &password, const QString &standardPassword);

// Current guidance for PBKDF2-HMAC-SHA256.
inline constexpr int kDefaultPbkdf2Iterations = 600000;
// A stored hash made with fewer iterations than today's (made again at the next sign-in).
bool needsRehash(const QString &stored);

} // namespace velaris::server
