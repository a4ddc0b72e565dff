// The sign-in throttle over a clock of the test's own.
#include "LoginThrottle.h"

#include <QtTest>

using namespace velaris::server;

class TestLoginThrottle : public QObject
{
    Q_OBJECT
private slots:
    void nameIsLockedAfterTheFailures_andFreedLater()
    {
        LoginThrottle t({3, 100, 600, 300});
        const qint64 t0 = 1'000'000;
        t.failed(QStringLiteral("Ivanov"), QStringLiteral("10.0.0.1"), t0);
        t.failed(QStringLiteral("ivanov"), QStringLiteral("10.0.0.2"), t0 + 1);
        QCOMPARE(t.waitSeconds(QStringLiteral("ivanov"), QStringLiteral("10.0.0.3"), t0 + 2), 0);
        t.failed(QStringLiteral(" IVANOV "), QStringLiteral("10.0.0.3"), t0 + 2);
        QCOMPARE(t.waitSeconds(QStringLiteral("ivanov"), QStringLiteral("10.0.0.9"), t0 + 2), 300);
        QCOMPARE(t.waitSeconds(QStringLiteral("petrov"), QStringLiteral("10.0.0.3"), t0 + 2), 0);
        QCOMPARE(t.waitSeconds(QStringLiteral("ivanov"), QString(), t0 + 301), 1);
        QCOMPARE(t.waitSeconds(QStringLiteral("ivanov"), QString(), t0 + 302), 0);
    }

    void failuresOutsideTheWindowDoNotAddUp()
    {
        LoginThrottle t({3, 100, 600, 300});
        t.failed(QStringLiteral("a"), {}, 0);
        t.failed(QStringLiteral("a"), {}, 100);
        t.failed(QStringLiteral("a"), {}, 700); // the window started at 0 is over
        QCOMPARE(t.waitSeconds(QStringLiteral("a"), {}, 700), 0);
        t.failed(QStringLiteral("a"), {}, 701);
        t.failed(QStringLiteral("a"), {}, 702);
        QVERIFY(t.waitSeconds(QStringLiteral("a"), {}, 702) > 0);
    }

    void successClearsTheName_butNotTheAddress()
    {
        LoginThrottle t({3, 4, 600, 300});
        t.failed(QStringLiteral("a"), QStringLiteral("h"), 0);
        t.failed(QStringLiteral("a"), QStringLiteral("h"), 1);
        t.succeeded(QStringLiteral("A"));
        t.failed(QStringLiteral("a"), QStringLiteral("h"), 2);
        QCOMPARE(t.waitSeconds(QStringLiteral("a"), {}, 2), 0);
        // The fourth failure from the address locks it for every name.
        t.failed(QStringLiteral("b"), QStringLiteral("h"), 3);
        QCOMPARE(t.waitSeconds(QStringLiteral("c"), QStringLiteral("h"), 3), 300);
        QCOMPARE(t.waitSeconds(QStringLiteral("c"), QStringLiteral("other"), 3), 0);
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "test_login_throttle.moc"
