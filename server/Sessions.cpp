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
std::atomic<qint64> g_lastCleanup{0};
qint64 now() { return QDateTime::currentSecsSinceEpoch(); }
} // namespace

void setSessionLifetime(qint64 seconds) { g_lifetime = seconds; }

QString hashToken(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString openSession(qint64 userId)
{
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    const qint64 t = now();
    if (t - g_lastCleanup > 600) {
        g_lastCleanup = t;
        deleteExpiredSessions(t);
    }
    createSession(hashToken(token), userId, t, t + g_lifetime);
    return token;
}

std::optional<qint64> sessionUserId(const QString &token)
{
    if (token.size() != 64)
        return std::nullopt;
    for (QChar c : token) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return std::nullopt;
    }
    const qint64 t = now();
    return sessionUser(hashToken(token), t, t + g_lifetime, g_lifetime / 2);
}

QString tokenFromCookieHeader(const QString &header)
{
    const QString prefix = QLatin1String(kSessionCookie) + QLatin1Char('=');
    for (const QString &part : header.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(prefix))
            return p.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace velaris::server
