// The sign-in throttle over a database of its own and a clock of the test's own.
#include "LoginThrottle.h"
#include "storage/Db.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

using namespace velaris::server;

namespace {
using Kind = LoginAdmission::Kind;

// One sign-in with a wrong password: 0 when it was checked (and failed),
// otherwise the seconds the refusal named.
qint64 wrongPassword(LoginThrottle &t, const QString &name, const QString &address, qint64 now)
{
    const LoginAdmission a = t.admit(name, address, now);
    if (a.kind == Kind::Admit)
        t.failed(name, address, now);
    return a.kind == Kind::Admit ? 0 : a.waitSeconds;
}
} // namespace

class TestLoginThrottle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        DbSettings s;
        s.sqlitePath = m_dir.filePath(QStringLiteral("throttle.sqlite"));
        s.poolSize = 4;
        Db::configure(s);
        migrateSchema();
    }
    void init() { execPlain(QStringLiteral("DELETE FROM login_throttle")); }
    void cleanupTestCase() { Db::closeAll(); }

    void nameIsLockedAfterTheFailures_andFreedLater()
    {
        LoginThrottle t({3, 100, 600, 300});
        const qint64 t0 = 1'000'000;
        QCOMPARE(wrongPassword(t, QStringLiteral("Ivanov"), QStringLiteral("10.0.0.1"), t0), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("ivanov"), QStringLiteral("10.0.0.2"), t0 + 1), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral(" IVANOV "), QStringLiteral("10.0.0.3"), t0 + 2), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("ivanov"), QStringLiteral("10.0.0.9"), t0 + 2), 300);
        QCOMPARE(wrongPassword(t, QStringLiteral("petrov"), QStringLiteral("10.0.0.3"), t0 + 2), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("ivanov"), QString(), t0 + 301), 1);
        QCOMPARE(wrongPassword(t, QStringLiteral("ivanov"), QString(), t0 + 302), 0);
    }

    void failuresOutsideTheWindowDoNotAddUp()
    {
        LoginThrottle t({3, 100, 600, 300});
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), {}, 0), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), {}, 100), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), {}, 700), 0); // the window started at 0 is over
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), {}, 701), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), {}, 702), 0);
        QVERIFY(wrongPassword(t, QStringLiteral("a"), {}, 702) > 0);
    }

    void successClearsTheName_butNotTheAddress()
    {
        LoginThrottle t({3, 4, 600, 300});
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), QStringLiteral("h"), 0), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), QStringLiteral("h"), 1), 0);
        QCOMPARE(t.admit(QStringLiteral("A"), QStringLiteral("h"), 2).kind, Kind::Admit);
        t.succeeded(QStringLiteral("A"), QStringLiteral("h"), 2);
        QCOMPARE(wrongPassword(t, QStringLiteral("a"), QStringLiteral("h"), 3), 0);
        // The fourth failure from the address locks it for every name.
        QCOMPARE(wrongPassword(t, QStringLiteral("b"), QStringLiteral("h"), 4), 0);
        QCOMPARE(wrongPassword(t, QStringLiteral("c"), QStringLiteral("h"), 5), 299);
        QCOMPARE(wrongPassword(t, QStringLiteral("c"), QStringLiteral("other"), 5), 0);
        // An office behind one address signs in all day without locking itself out.
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("user%1").arg(i);
            QCOMPARE(t.admit(name, QStringLiteral("office"), 10 + i).kind, Kind::Admit);
            t.succeeded(name, QStringLiteral("office"), 10 + i);
        }
    }

    // Attempts being checked hold their places: beyond the limit the next
    // one waits while none has failed, and is refused once they have.
    void placesInFlight_waitThenRefuse()
    {
        LoginThrottle t({3, 100, 600, 300});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(t.admit(QStringLiteral("x"), QStringLiteral("h%1").arg(i), 50).kind, Kind::Admit);
        QCOMPARE(t.admit(QStringLiteral("x"), QStringLiteral("h9"), 50).kind, Kind::Wait);
        t.succeeded(QStringLiteral("x"), QStringLiteral("h0"), 51);
        QCOMPARE(t.admit(QStringLiteral("x"), QStringLiteral("h9"), 51).kind, Kind::Admit);
        t.failed(QStringLiteral("x"), QStringLiteral("h1"), 52);
        const LoginAdmission refused = t.admit(QStringLiteral("x"), QStringLiteral("h8"), 52);
        QCOMPARE(refused.kind, Kind::Refuse);
        QCOMPARE(refused.waitSeconds, 300);
        // A place whose process never reported back is free after a while.
        QCOMPARE(t.admit(QStringLiteral("x"), QStringLiteral("h8"), 52 + LoginThrottle::kPendingSeconds).kind, Kind::Admit);
    }

    // Guesses sent at once from many connections: their places are taken
    // first, so no more than the limit reach the password check, and the
    // rest are refused once those have failed.
    void concurrentGuesses_onlyTheLimitIsChecked()
    {
        LoginThrottle t({5, 1000, 600, 300});
        const int guesses = 24;
        std::atomic<int> ready{0}, checked{0}, refused{0}, errors{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < guesses; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < guesses)
                    std::this_thread::yield();
                try {
                    const QString address = QStringLiteral("10.0.1.%1").arg(i);
                    for (;;) {
                        LoginAdmission a;
                        {
                            DbLease lease;
                            a = t.admit(QStringLiteral("target"), address, 5000);
                        }
                        if (a.kind == Kind::Wait) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            continue;
                        }
                        if (a.kind == Kind::Refuse) {
                            ++refused;
                        } else {
                            ++checked;
                            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the password check
                            DbLease lease;
                            t.failed(QStringLiteral("target"), address, 5000);
                        }
                        break;
                    }
                } catch (const DbError &e) {
                    ++errors;
                    qWarning("%s", e.what());
                }
            });
        }
        for (std::thread &th : threads)
            th.join();
        QCOMPARE(errors.load(), 0);
        QCOMPARE(checked.load(), 5);
        QCOMPARE(refused.load(), guesses - 5);
        // The pool kept to its size, whatever the number of threads.
        QVERIFY2(Db::peakConnections() <= 4, qPrintable(QString::number(Db::peakConnections())));
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "test_login_throttle.moc"
