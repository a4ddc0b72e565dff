#pragma once
// Slows down password guessing: after a number of failed sign-ins under one
// user name, or from one address, further attempts are refused for a while
// without the password being checked at all. A success clears the name.
//
// The counts live in the database (table login_throttle), so they hold for
// every server process that shares it and across restarts. An attempt takes
// its place in the count before its password is checked, in a transaction
// that locks the name's and the address's rows: of many guesses sent at
// once, whichever processes take them, no more than the limit are checked
// while the earlier ones have not failed yet.
#include <QString>
#include <atomic>

namespace velaris::server {

struct LoginThrottleSettings {
    int failuresPerName = 5;       // within the window, then the name is locked
    int failuresPerAddress = 50;   // many names tried from one place
    qint64 windowSeconds = 15 * 60;
    qint64 lockSeconds = 5 * 60;
};

struct LoginAdmission {
    enum class Kind {
        Admit,   // check the password now, then report failed() or succeeded()
        Wait,    // the places are taken by sign-ins still being checked, none failed yet: ask again shortly
        Refuse,  // refused unchecked for waitSeconds
    } kind = Kind::Admit;
    qint64 waitSeconds = 0;
};

class LoginThrottle
{
public:
    explicit LoginThrottle(LoginThrottleSettings settings = {}) : m_settings(settings) {}

    // Takes a place for an attempt under the name and from the address.
    LoginAdmission admit(const QString &userName, const QString &address, qint64 now);
    // The admitted attempt's password was wrong: it counts as a failure.
    void failed(const QString &userName, const QString &address, qint64 now);
    // The password was right: the name starts afresh; the address keeps its
    // failures, so that only failures add up there.
    void succeeded(const QString &userName, const QString &address, qint64 now);
    void setSettings(const LoginThrottleSettings &s) { m_settings = s; }

    // An admitted attempt that never reported back (its process ended) gives
    // its place up after this long.
    static constexpr qint64 kPendingSeconds = 60;

private:
    LoginThrottleSettings m_settings;
    std::atomic<qint64> m_lastCleanup{0};
};

// The server's one throttle, used by the login operation.
LoginThrottle &loginThrottle();

} // namespace velaris::server
