/*
 * Hashes, checks and makes passwords with OpenSSL. hashPassword writes the four fields
 * "pbkdf2-sha256$iterations$salt$hash", which verifyPassword and needsRehash split again at '$',
 * so the three must agree on that layout. randomBytes supplies both the 16-byte salts and the
 * input of the password generator, and it throws rather than return bytes it could not fill.
 * passwordRuleRefusal applies the form rules to a chosen password and consults isStandardPassword
 * last.
 */
#include "Passwords.h"

#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace velaris::server {

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    // RAND_bytes returns 1 on success; on any other result the buffer cannot be relied on, so the
    // call throws instead of returning it.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return out;
}

namespace {
QByteArray derive(const QByteArray &password, const QByteArray &salt, int iterations)
{
    // 32 bytes is the full SHA-256 output; verifyPassword accepts a stored hash only when it
    // decodes to exactly this size.
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
    return out;
}
} // namespace

QString hashPassword(const QString &password, int iterations)
{
    // Zero or a negative count picks the default of 600000, so the default argument always hashes
    // at the current strength.
    if (iterations <= 0)
        iterations = kDefaultPbkdf2Iterations;
    const QByteArray salt = randomBytes(16);
    const QByteArray hash = derive(password.toUtf8(), salt, iterations);
    // A 16-byte salt takes 24 base64 characters and the 32-byte hash takes 44, so a default result
    // reads "pbkdf2-sha256$600000$" followed by 24 characters, '$' and 44 characters.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The bounds keep a damaged or planted stored value from costing more than ten million rounds
    // per check, or from being accepted with very few.
    if (!ok || iterations < 1000 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    const QByteArray got = derive(password.toUtf8(), salt, iterations);
    // CRYPTO_memcmp takes the same time whichever byte differs, so the timing does not reveal how
    // much of the hash matched.
    return CRYPTO_memcmp(got.constData(), expected.constData(), size_t(expected.size())) == 0;
}

bool needsRehash(const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A count that is not a number reads as 0, so a malformed stored value is also reported as
    // needing a new hash.
    return parts.size() != 4 || parts[1].toInt() < kDefaultPbkdf2Iterations;
}

bool isStandardPassword(const QString &password, const QString &standardPassword)
{
    // The built-in value is always standard; the setting adds a second standard password only when
    // it is not empty.
    return password == QLatin1String(kBuiltInStandardPassword) || (!standardPassword.isEmpty() && password == standardPassword);
}

QString passwordRuleRefusal(const QString &password, const QString &standardPassword)
{
    if (password.isEmpty())
        return QStringLiteral("Не задан пароль.");
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // as two.
    if (password.size() < 8)
        return QStringLiteral("Длина пароля должна быть не менее 8 символов.");
    bool digit = false, letter = false;
    for (QChar c : password) {
        // Only ASCII digits count, while QChar::isLetter accepts letters of any script, so a
        // Cyrillic letter satisfies the letter rule.
        digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        letter = letter || c.isLetter();
    }
    if (!digit)
        return QStringLiteral("Пароль должен содержать хотя бы одну цифру.");
    if (!letter)
        return QStringLiteral("Пароль должен содержать хотя бы одну букву.");
    // Checked after the form rules, so a standard password that also breaks one of them gets the
    // form refusal instead.
    if (isStandardPassword(password, standardPassword))
        return QStringLiteral("Стандартный пароль нельзя назначить пользователю: задайте другой.");
    return {};
}

QString generatePassword(int length)
{
    // No look-alikes (0/O, 1/l/I), so a printed password can be typed.
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    static const char digits[] = "23456789";
    static const QByteArray all = QByteArray(letters) + QByteArray(digits);
    for (;;) {
        QString out;
        bool hasDigit = false, hasLetter = false;
        // Bytes above the last whole multiple of the alphabet are dropped (no modulo bias).
        const unsigned limit = 256u / unsigned(all.size()) * unsigned(all.size());
        // The alphabet holds 56 characters (24 lower-case, 24 upper-case, 8 digits), so limit is
        // 256 / 56 * 56 = 224 and bytes 224 to 255 are skipped; each round asks for length fresh
        // bytes until enough of them survive.
        while (out.size() < length) {
            for (char c : randomBytes(length)) {
                const unsigned v = static_cast<unsigned char>(c);
                if (v >= limit || out.size() >= length)
                    continue;
                const char ch = all.at(int(v % unsigned(all.size())));
                out += QLatin1Char(ch);
                (ch >= '0' && ch <= '9' ? hasDigit : hasLetter) = true;
            }
        }
        // A draw that lacks a digit or a letter is thrown away whole and drawn again, rather than
        // patched by replacing one character.
        if (hasDigit && hasLetter)
            return out;
    }
}

} // namespace velaris::server
