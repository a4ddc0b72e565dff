/*
 * Checks which main-menu items the sign-in step turns on for a given rights string and inspection
 * level, and which items a mode allows. Each data row passes MenuVisibilityAfterSignIn a
 * comma-ended list of right numbers and a level. The visibility check then requires every shown
 * item to map to true and every hidden item to false.
 */
#include "base/MenuRights.h"

#include <QTest>

using namespace velaris;

class TestMenuRights : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each rights string ends with a comma, as the rows pass it. The level column takes the values
    // 0 to 3, and 0 is the case with no inspection level.
    void visibility_data()
    {
        QTest::addColumn<QString>("functions");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("district inspector") << "1,2," << 3
            << QStringList{menu::kPayments, menu::kRequests, menu::kRegistry, menu::kNewDeclaration}
            << QStringList{menu::kUsers, menu::kExchangeTs, menu::kJournals, menu::kLoadToDb, menu::kAudit, menu::kZeroPeriod,
                           menu::kReassign};
        QTest::newRow("central administrator") << "5,6,10,11,16," << 1
            << QStringList{menu::kUsers, menu::kExchangeTs, menu::kJournals, menu::kLoadToDb, menu::kAudit,
                           menu::kZeroPeriod, menu::kReassign, menu::kRedirect, menu::kRequests}
            << QStringList{menu::kNewDeclaration};
        QTest::newRow("exchange right at a region") << "6," << 2 << QStringList{menu::kRequests}
                                                    << QStringList{menu::kExchangeTs, menu::kJournals};
        QTest::newRow("viewer") << "15,10,16," << 3 << QStringList{menu::kRegistry}
            << QStringList{menu::kPayments, menu::kReassign, menu::kAudit, menu::kZeroPeriod, menu::kRequests, menu::kNewDeclaration,
                           menu::kOpenFromFile, menu::kApprove, menu::kMail, menu::kUnloadFromDb};
        // Right 150 must not count as right 15. Items that the viewer row hides stay shown here.
        QTest::newRow("right 150 is not 15") << "150," << 3 << QStringList{menu::kNewDeclaration, menu::kPayments}
                                             << QStringList{};
        // An empty rights string at level 0 still shows the registry, but it does not show
        // requests.
        QTest::newRow("no inspection level") << "" << 0 << QStringList{menu::kRegistry} << QStringList{menu::kRequests};
    }
    void visibility()
    {
        QFETCH(QString, functions);
        QFETCH(int, level);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        // Each lookup uses value(item, default), where the default is the opposite of the expected
        // flag. An item missing from the map therefore fails both checks instead of passing.
        const auto v = MenuVisibilityAfterSignIn(functions, level);
        for (const QString &item : shown)
            QVERIFY2(v.value(item, false), qPrintable(item));
        for (const QString &item : hidden)
            QVERIFY2(!v.value(item, true), qPrintable(item));
    }

    void modeFilter()
    {
        // The first argument is the mode and the second is the menu caption. The same caption
        // under mode 2 passes with 2 as the last argument and fails with 1.
        QVERIFY(VisibleInMode(0, QStringLiteral("Справка"), 1));
        QVERIFY(VisibleInMode(2, QStringLiteral("Новое заявление"), 2));
        QVERIFY(!VisibleInMode(2, QStringLiteral("Новое заявление"), 1));
        QVERIFY(!VisibleInMode(0, QStringLiteral("Экспорт ответов на запросы"), 1));
    }
};

QTEST_GUILESS_MAIN(TestMenuRights)
#include "test_menurights.moc"
