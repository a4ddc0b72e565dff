#include "LoginThrottle.h"

#include "storage/Db.h"

namespace velaris::server {

namespace {
// Keys of the two counters; a name is compared without case and spaces
// around it, and cut so that a megabyte of name is no megabyte of key.
QString nameKey(const QString &userName) { return QStringLiteral("n:") + userName.trimmed().toLower().left(128); }
QString addressKey(const QString &address) { return QStringLiteral("a:") + address.left(64); }

struct Counter {
    QString key;
    qint64 failures = 0, windowStart = 0, lockedUntil = 0;
    qint64 pending = 0, pendingUntil = 0; // attempts admitted and not reported yet
};

// The counter's row, made when missing and locked until the transaction ends
// (PostgreSQL: the row lock; SQLite: the transaction holds the write lock),
// read as it stands at `now`: a lock or a window that is over starts afresh,
// and places nobody reported back on in time are free again.
Counter load(const QString &key, qint64 now, qint64 windowSeconds)
{
    Query(QStringLiteral("INSERT INTO login_throttle (throttle_key, attempts, window_start, locked_until, pending, pending_until)"
                         " VALUES (?, 0, ?, 0, 0, 0) ON CONFLICT (throttle_key) DO NOTHING"))
        .bind(key).bind(now).exec();
    Query q(Db::isPostgres() ? QStringLiteral("SELECT attempts, window_start, locked_until, pending, pending_until"
                                              " FROM login_throttle WHERE throttle_key = ? FOR UPDATE")
                             : QStringLiteral("SELECT attempts, window_start, locked_until, pending, pending_until"
                                              " FROM login_throttle WHERE throttle_key = ?"));
    q.bind(key).exec();
    if (!q.next())
        throw DbError("the sign-in counter row is missing");
    Counter c{key, q.i64(0), q.i64(1), q.i64(2), q.i64(3), q.i64(4)};
    if (c.lockedUntil <= now && (c.lockedUntil > 0 || c.windowStart <= now - windowSeconds)) {
        c.failures = 0;
        c.windowStart = now;
        c.lockedUntil = 0;
    }
    if (c.pendingUntil <= now)
        c.pending = 0;
    return c;
}

void store(const Counter &c)
{
    Query(QStringLiteral("UPDATE login_throttle SET attempts = ?, window_start = ?, locked_until = ?, pending = ?,"
                         " pending_until = ? WHERE throttle_key = ?"))
        .bind(c.failures).bind(c.windowStart).bind(c.lockedUntil).bind(c.pending).bind(c.pendingUntil).bind(c.key)
        .exec();
}

LoginAdmission decide(const Counter &c, int limit, qint64 now, qint64 lockSeconds)
{
    if (c.lockedUntil > now)
        return {LoginAdmission::Kind::Refuse, c.lockedUntil - now};
    if (c.failures + c.pending < limit)
        return {LoginAdmission::Kind::Admit, 0};
    // Every place is taken by attempts still being checked. With no failure
    // yet they may well be the user's own sign-ins from several places.
    if (c.failures == 0)
        return {LoginAdmission::Kind::Wait, 0};
    return {LoginAdmission::Kind::Refuse, lockSeconds};
}

void giveUpPlace(Counter &c) { c.pending = qMax<qint64>(0, c.pending - 1); }
} // namespace

LoginAdmission LoginThrottle::admit(const QString &userName, const QString &address, qint64 now)
{
    const LoginThrottleSettings s = m_settings;
    Transaction tx;
    // Counters that have nothing left to say go now and then, so that
    // guessing at random names cannot fill the table.
    if (now - m_lastCleanup.load() > 600) {
        m_lastCleanup = now;
        Query(QStringLiteral("DELETE FROM login_throttle WHERE locked_until <= ? AND window_start <= ? AND pending_until <= ?"))
            .bind(now).bind(now - s.windowSeconds).bind(now).exec();
    }
    // Always the name first, then the address: two sign-ins never wait for
    // each other's rows in opposite order.
    Counter name = load(nameKey(userName), now, s.windowSeconds);
    LoginAdmission out = decide(name, s.failuresPerName, now, s.lockSeconds);
    Counter addr;
    if (!address.isEmpty()) {
        addr = load(addressKey(address), now, s.windowSeconds);
        const LoginAdmission a = decide(addr, s.failuresPerAddress, now, s.lockSeconds);
        if (a.kind == LoginAdmission::Kind::Refuse)
            out = {LoginAdmission::Kind::Refuse, qMax(out.kind == LoginAdmission::Kind::Refuse ? out.waitSeconds : 0, a.waitSeconds)};
        else if (a.kind == LoginAdmission::Kind::Wait && out.kind == LoginAdmission::Kind::Admit)
            out = a;
    }
    if (out.kind == LoginAdmission::Kind::Admit) {
        for (Counter *c : {&name, &addr}) {
            if (c->key.isEmpty())
                continue;
            ++c->pending;
            c->pendingUntil = now + kPendingSeconds;
            store(*c);
        }
    }
    tx.commit();
    return out;
}

void LoginThrottle::failed(const QString &userName, const QString &address, qint64 now)
{
    const LoginThrottleSettings s = m_settings;
    Transaction tx;
    auto count = [&](const QString &key, int limit) {
        Counter c = load(key, now, s.windowSeconds);
        giveUpPlace(c);
        if (++c.failures >= limit)
            c.lockedUntil = now + s.lockSeconds;
        store(c);
    };
    count(nameKey(userName), s.failuresPerName);
    if (!address.isEmpty())
        count(addressKey(address), s.failuresPerAddress);
    tx.commit();
}

void LoginThrottle::succeeded(const QString &userName, const QString &address, qint64 now)
{
    const LoginThrottleSettings s = m_settings;
    Transaction tx;
    Counter name = load(nameKey(userName), now, s.windowSeconds);
    giveUpPlace(name);
    name.failures = 0;
    name.lockedUntil = 0;
    name.windowStart = now;
    store(name);
    if (!address.isEmpty()) {
        Counter addr = load(addressKey(address), now, s.windowSeconds);
        giveUpPlace(addr);
        store(addr);
    }
    tx.commit();
}

LoginThrottle &loginThrottle()
{
    static LoginThrottle throttle;
    return throttle;
}

} // namespace velaris::server
