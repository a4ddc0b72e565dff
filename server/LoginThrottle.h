#pragma once
// Slows down password guessing: after a number of failed sign-ins under one
// user name, or from one address, further attempts are refused for a while
// without the password being checked at all. A success clears the name.
#include <QHash>
#include <QMutex>
#include <QString>

namespace velaris::server {

struct LoginThrottleSettings {
    int failuresPerName = 5;       // within the window, then the name is locked
    int failuresPerAddress = 50;   // many names tried from one place
    qint64 windowSeconds = 15 * 60;
    qint64 lockSeconds = 5 * 60;
};

class LoginThrottle
{
public:
    explicit LoginThrottle(LoginThrottleSettings settings = {}) : m_settings(settings) {}

    // Seconds until the name or the address may try again; 0 when they may now.
    qint64 waitSeconds(const QString &userName, const QString &address, qint64 now) const;
    void failed(const QString &userName, const QString &address, qint64 now);
    void succeeded(const QString &userName);
    void setSettings(const LoginThrottleSettings &s);

private:
    struct Counter {
        int failures = 0;
        qint64 windowStart = 0;
        qint64 lockedUntil = 0;
    };
    void count(QHash<QString, Counter> &map, const QString &key, int limit, qint64 now);
    static qint64 wait(const QHash<QString, Counter> &map, const QString &key, qint64 now);

    LoginThrottleSettings m_settings;
    mutable QMutex m_mutex;
    QHash<QString, Counter> m_names;
    QHash<QString, Counter> m_addresses;
};

// The server's one throttle, used by the login operation.
LoginThrottle &loginThrottle();

} // namespace velaris::server
