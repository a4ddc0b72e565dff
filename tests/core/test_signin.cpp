/*
 * Tests the sign-in helpers: VersionAtLeast and FullVersion on dotted version strings,
 * LoginMethodFromAnswer turning a service answer into a TLoginMethod, and TakeUserFromLoginAnswer
 * copying the user from a parsed TServiceAnswer into a TDMTv data module. Each data-driven slot
 * pairs with a _data table whose columns it fetches by name and type before one comparison. The
 * answer test builds a fresh data module over a temporary folder for every row, so no row sees
 * another's user.
 */
#include "RecordingMessenger.h"
#include "base/DataModule.h"
#include "base/SignIn.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

class TestSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("newEnough");
        QTest::newRow("equal") << "4.0.1.79" << "4.0.1.79" << true;
        QTest::newRow("build 100 is newer than 79") << "4.0.1.79" << "4.0.1.100" << false;
        // The third part decides this row: 10 beats 9 as a number, although "10" sorts before "9"
        // as text.
        QTest::newRow("4.0.10.0 is newer than 4.0.9.999") << "4.0.9.999" << "4.0.10.0" << false;
        QTest::newRow("newer program") << "4.0.10.0" << "4.0.9.999" << true;
        // A minimum with fewer parts is still met by a longer program version whose leading parts
        // match or exceed it.
        QTest::newRow("short minimum") << "4.1.0.0" << "4.1" << true;
    }
    void versions()
    {
        QFETCH(QString, program);
        QFETCH(QString, minimum);
        QFETCH(bool, newEnough);
        QCOMPARE(VersionAtLeast(program, minimum), newEnough);
    }

    void fullVersion() { QCOMPARE(FullVersion(QStringLiteral("4.0.1.79")), QStringLiteral("004.000.001.079")); }

    void loginMethod_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("method");
        // Only the exact answer "1" selects lmKey; a leading blank, a leading zero, "0" and the
        // empty answer all fall back to lmLogin.
        QTest::newRow("1") << "1" << int(TLoginMethod::lmKey);
        QTest::newRow("blank before 1") << " 1" << int(TLoginMethod::lmLogin);
        QTest::newRow("01") << "01" << int(TLoginMethod::lmLogin);
        QTest::newRow("0") << "0" << int(TLoginMethod::lmLogin);
        QTest::newRow("empty") << "" << int(TLoginMethod::lmLogin);
    }
    void loginMethod()
    {
        QFETCH(QString, answer);
        QFETCH(int, method);
        QCOMPARE(int(LoginMethodFromAnswer(answer)), method);
    }

    void userValuesFromTheAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("withUserName");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("functions");
        QTest::addColumn<QString>("login");
        QTest::newRow("full answer") << "<result><error_msg/><user_id>17</user_id><username>ivanova</username>"
                                        "<inspector>Иванова А. А.</inspector><code_inspection>101</code_inspection>"
                                        "<inspection>ИМНС 101</inspection><functions><function>5</function>"
                                        "<function>6</function><function>10</function></functions></result>"
                                     << true << true << "5,6,10," << "ivanova";
        // With withUserName false, the identifier alone still counts as a sign-in, while the login
        // and the functions stay empty.
        QTest::newRow("no error element: no user name") << "<result><user_id>17</user_id><username>ivanova</username></result>"
                                                        << false << true << "" << "";
        // A blank user_id makes the call return false and leaves UserId empty, which the early
        // return below checks.
        QTest::newRow("no user identifier is no sign-in") << "<result><error_msg/><user_id> </user_id></result>"
                                                          << true << false << "" << "";
    }
    void userValuesFromTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, withUserName);
        QFETCH(bool, signedIn);
        QFETCH(QString, functions);
        QFETCH(QString, login);
        RecordingMessenger messages;
        // The data module's home and library folders both point at this directory, which is
        // removed when the slot returns.
        QTemporaryDir home;
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = home.path();
        TDMTv dm(o);
        TServiceAnswer a;
        QVERIFY(a.load(answer));
        QCOMPARE(TakeUserFromLoginAnswer(a, dm, withUserName), signedIn);
        if (!signedIn) {
            QVERIFY(dm.UserId().isEmpty());
            return;
        }
        QCOMPARE(dm.UserId(), QStringLiteral("17"));
        // Function codes are each followed by a comma, so 5, 6 and 10 give "5,6,10," with a
        // trailing comma.
        QCOMPARE(dm.UserFunctions(), functions);
        QCOMPARE(dm.Login(), login);
    }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "test_signin.moc"
