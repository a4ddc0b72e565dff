/*
 * Issues and looks up session tokens. openSession draws 32 random bytes and returns them as hex,
 * storing only their SHA-256 hex with an expiry capped by the absolute lifetime. findSession
 * checks the token's shape, hashes it and asks the store for the row, passing the idle renewal
 * window. The lifetimes live in process-wide atomics set by setSessionLifetime, and expired rows
 * are purged only on the way through an open.
 */
#include "Sessions.h"

#include "Passwords.h"
#include "storage/UserStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <atomic>

namespace velaris::server {

namespace {
std::atomic<qint64> g_lifetime{12 * 3600};
std::atomic<qint64> g_maxLifetime{16 * 3600};
std::atomic<qint64> g_lastCleanup{0};
qint64 now() { return QDateTime::currentSecsSinceEpoch(); }
} // namespace

void setSessionLifetime(qint64 idleSeconds, qint64 maxSeconds)
{
    g_lifetime = idleSeconds;
    // The absolute lifetime is never below the idle one: idle 12 h with max 8 h gives max 12 h.
    g_maxLifetime = qMax(idleSeconds, maxSeconds);
}

QString hashToken(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString openSession(qint64 userId, const QString &codeInspection)
{
    return openSession(SessionRow{userId, codeInspection, false}, g_lifetime);
}

QString openSession(const SessionRow &session, qint64 lifetime)
{
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    const qint64 t = now();
    // Expired rows are purged at most about once every 600 seconds, and only when a session is
    // being opened.
    if (t - g_lastCleanup > 600) {
        g_lastCleanup = t;
        deleteExpiredSessions(t);
    }
    // The expiry is the requested lifetime capped by the absolute one: a key-pending session of
    // 300 s expires at t+300, while a full one with idle 12 h and max 16 h expires at t+43200.
    createSession(hashToken(token), session, t, t + qMin(lifetime, qint64(g_maxLifetime)));
    return token;
}

namespace {
bool wellFormedToken(const QString &token)
{
    // A token from openSession is always 64 lowercase hex characters (32 bytes through toHex).
    // Anything else is rejected before hashing or touching the database.
    if (token.size() != 64)
        return false;
    for (QChar c : token) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}
} // namespace

std::optional<SessionRow> findSession(const QString &token)
{
    if (!wellFormedToken(token))
        return std::nullopt;
    const qint64 t = now();
    // The store gets now, the renewed expiry t + idle, half the idle lifetime as the renewal
    // threshold, and the absolute limit.
    return sessionRow(hashToken(token), t, t + g_lifetime, g_lifetime / 2, g_maxLifetime);
}

std::optional<qint64> sessionUserId(const QString &token)
{
    const auto s = findSession(token);
    // A key-pending session is found but names no signed-in user.
    if (!s || s->keyPending)
        return std::nullopt;
    return s->userId;
}

void closeSession(const QString &token)
{
    if (wellFormedToken(token))
        deleteSession(hashToken(token));
}

QString tokenFromCookieHeader(const QString &header)
{
    const QString prefix = QLatin1String(kSessionCookie) + QLatin1Char('=');
    // With "a=1; VELARIS_SESSION=abc", the parts are trimmed and the first one starting with the
    // cookie name gives "abc".
    for (const QString &part : header.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(prefix))
            return p.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace velaris::server
