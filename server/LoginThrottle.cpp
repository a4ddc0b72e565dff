#include "LoginThrottle.h"

namespace velaris::server {

namespace {
QString nameKey(const QString &userName) { return userName.trimmed().toLower(); }
} // namespace

qint64 LoginThrottle::wait(const QHash<QString, Counter> &map, const QString &key, qint64 now)
{
    const auto it = map.constFind(key);
    return it == map.cend() || it->lockedUntil <= now ? 0 : it->lockedUntil - now;
}

qint64 LoginThrottle::waitSeconds(const QString &userName, const QString &address, qint64 now) const
{
    QMutexLocker lock(&m_mutex);
    return qMax(wait(m_names, nameKey(userName), now), wait(m_addresses, address, now));
}

void LoginThrottle::count(QHash<QString, Counter> &map, const QString &key, int limit, qint64 now)
{
    // Old entries go when the table grows, so that guessing at random names
    // cannot fill the memory.
    if (map.size() > 100000) {
        for (auto it = map.begin(); it != map.end();) {
            if (it->lockedUntil <= now && now - it->windowStart >= m_settings.windowSeconds)
                it = map.erase(it);
            else
                ++it;
        }
    }
    Counter &c = map[key];
    if (now - c.windowStart >= m_settings.windowSeconds) {
        c.failures = 0;
        c.windowStart = now;
    }
    if (++c.failures >= limit) {
        c.lockedUntil = now + m_settings.lockSeconds;
        c.failures = 0;
        c.windowStart = now;
    }
}

void LoginThrottle::failed(const QString &userName, const QString &address, qint64 now)
{
    QMutexLocker lock(&m_mutex);
    count(m_names, nameKey(userName), m_settings.failuresPerName, now);
    if (!address.isEmpty())
        count(m_addresses, address, m_settings.failuresPerAddress, now);
}

void LoginThrottle::succeeded(const QString &userName)
{
    QMutexLocker lock(&m_mutex);
    m_names.remove(nameKey(userName));
}

void LoginThrottle::setSettings(const LoginThrottleSettings &s)
{
    QMutexLocker lock(&m_mutex);
    m_settings = s;
}

LoginThrottle &loginThrottle()
{
    static LoginThrottle throttle;
    return throttle;
}

} // namespace velaris::server
