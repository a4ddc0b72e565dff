// The rights rows of the operations: each rule shape with a caller who may
// and one who may not, and the inspection level of a code.
#include "service/OperationRights.h"
#include "service/Operations.h"

#include <QtTest>

using namespace velaris;

// This registers TRightsRefusal with the meta-type system so that it can serve as a QTest data
// column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(TRightsRefusal)

class TestOperationRights : public QObject
{
    Q_OBJECT
private slots:
    void everyOperationHasItsRow()
    {
        // The rights table must have exactly as many rows as there are operations, each matching
        // its operation by number and by name.
        QCOMPARE(int(operationRights().size()), kOperationCount);
        for (const TOperationDef &def : operations()) {
            const TOperationRights *row = operationRights(def.qname());
            QVERIFY2(row, def.name);
            QCOMPARE(row->number, def.number);
            QCOMPARE(QLatin1String(row->name), QLatin1String(def.name));
        }
        // Lookups outside the table return null: an unknown name, the number 0, and the number one
        // past kOperationCount.
        QVERIFY(!operationRights(QStringLiteral("noSuchOperation")));
        QVERIFY(!operationRights(0));
        QVERIFY(!operationRights(kOperationCount + 1));
    }

    void ruleShapes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<int>>("functions");
        QTest::addColumn<int>("level");
        QTest::addColumn<TRightsRefusal>("expected");
        using R = TRightsRefusal;
        // Before sign-in: nothing is asked.
        QTest::newRow("open, no rights") << "login" << QList<int>{} << 0 << R::None;
        // Any of rights 2 and 18, at a district.
        QTest::newRow("any of: the chief's right") << "acceptDocument" << QList<int>{18} << 3 << R::None;
        // Holding rights beyond the needed one, such as right 8 here, does not matter for an
        // any-of rule.
        QTest::newRow("any of: the inspector's right") << "acceptDocument" << QList<int>{2, 8} << 3 << R::None;
        QTest::newRow("any of: neither") << "acceptDocument" << QList<int>{8, 12} << 3 << R::NoRight;
        // The level is checked as well as the right. Right 2 at level 2 is refused with Level, not
        // with NoRight.
        QTest::newRow("any of: right held, regional level") << "acceptDocument" << QList<int>{2} << 2 << R::Level;
        // Level 1 and right 6.
        QTest::newRow("level 1 and right 6") << "exportDocuments" << QList<int>{6, 12} << 1 << R::None;
        QTest::newRow("right 6 at a district") << "exportDocuments" << QList<int>{6} << 3 << R::Level;
        QTest::newRow("level 1 without right 6") << "exportDocuments" << QList<int>{5, 12} << 1 << R::NoRight;
        // Level 3 and not right 15.
        QTest::newRow("level 3 with right 2") << "saveDeclaration" << QList<int>{2} << 3 << R::None;
        // Right 15 turns an allowed save into ViewOnly, even though right 2 and level 3 both fit.
        QTest::newRow("level 3 with rights 2 and 15") << "saveDeclaration" << QList<int>{2, 15} << 3 << R::ViewOnly;
        QTest::newRow("right 2 at the central level") << "saveDeclaration" << QList<int>{2} << 1 << R::Level;
        // Right 15 takes every change away, whatever else is held.
        QTest::newRow("view only, lock a user") << "lockUser" << QList<int>{5, 15} << 1 << R::ViewOnly;
        // Rights are compared as whole numbers. Right 150 beside right 15 changes nothing, and
        // right 115 alone is not taken as right 15.
        QTest::newRow("rights 15 and 150 count as 15") << "updateDeclarationPartially" << QList<int>{18, 15, 150} << 3 << R::ViewOnly;
        QTest::newRow("right 115 is not 15") << "updateDeclarationPartially" << QList<int>{18, 115} << 3 << R::None;
        // ... but not reading, and not the own settings.
        QTest::newRow("view only, search") << "searchDeclaration" << QList<int>{15} << 3 << R::None;
        QTest::newRow("view only, own settings") << "saveUserSettings" << QList<int>{15} << 3 << R::None;
        // All of: one right.
        QTest::newRow("all of: right 5") << "lockUser" << QList<int>{5} << 3 << R::None;
        QTest::newRow("all of: missing") << "lockUser" << QList<int>{16} << 1 << R::NoRight;
        // Levels 1, 2 or 3: an inspection of no level is refused.
        QTest::newRow("levels 1-3: district") << "searchRequests" << QList<int>{} << 3 << R::None;
        // Level 0 means no level, so a rule that allows levels 1 to 3 refuses it even when no
        // right is needed.
        QTest::newRow("levels 1-3: no level") << "searchRequests" << QList<int>{} << 0 << R::Level;
        // Level 1 and right 20.
        QTest::newRow("reduced rates at the centre") << "saveReducedRateNds" << QList<int>{20} << 1 << R::None;
        QTest::newRow("reduced rates in a region") << "saveReducedRateNds" << QList<int>{20} << 2 << R::Level;
    }
    void ruleShapes()
    {
        QFETCH(QString, operation);
        QFETCH(QList<int>, functions);
        QFETCH(int, level);
        QFETCH(TRightsRefusal, expected);
        const TOperationRights *row = operationRights(operation);
        QVERIFY(row);
        // checkRights takes the row, the held right numbers and the level. The text from
        // refusalText must be empty exactly when the refusal is None.
        QCOMPARE(checkRights(*row, functions, level), expected);
        QCOMPARE(refusalText(expected, operation).isEmpty(), expected == TRightsRefusal::None);
    }

    // The rows that open the way without a session are the sign-in ones only.
    void sessionFreeOperations()
    {
        QStringList open;
        for (const TOperationRights &r : operationRights()) {
            // A row with session false can be reached before sign-in. The names are sorted so that
            // the comparison does not depend on the order of the table.
            if (!r.session)
                open << QLatin1String(r.name);
        }
        open.sort();
        QCOMPARE(open, QStringList({"getLoginMethod", "getUserParamsFromSignedStr", "initialize", "login"}));
    }

    void inspectionLevel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("level");
        // An empty code and the five-digit 12003 give level 0. That is the no-level value which
        // rules needing levels 1 to 3 refuse.
        QTest::newRow("500") << "500" << 2;
        QTest::newRow("100") << "100" << 2;
        QTest::newRow("005") << "005" << 1;
        QTest::newRow("000") << "000" << 1;
        QTest::newRow("001") << "001" << 1;
        QTest::newRow("101") << "101" << 3;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("1001") << "1001" << 2;
        QTest::newRow("12003") << "12003" << 0;
    }
    void inspectionLevel()
    {
        QFETCH(QString, code);
        QFETCH(int, level);
        QCOMPARE(inspectionLevelOf(code), level);
    }
};

QTEST_GUILESS_MAIN(TestOperationRights)
#include "test_operation_rights.moc"
