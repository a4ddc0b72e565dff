// The rules the user windows apply before anything is sent: the password
// checks, the strength line, the user document and the inspection pickers.
#include "base/UserAdmin.h"

#include <QTest>

using namespace velaris;

class TestUserAdmin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passwordRules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("strength");
        const QString digit = QStringLiteral("Пароль должен содержать хотя бы одну цифру.");
        const QString letter = QStringLiteral("Пароль должен содержать хотя бы одну букву.");
        QTest::newRow("8 characters, a digit and a letter") << "abcdefg1" << QString() << 2;
        QTest::newRow("8 letters, no digit") << "abcdefgh" << digit << 1;
        QTest::newRow("8 digits, no letter") << "12345678" << letter << 1;
        QTest::newRow("7 characters") << "abcdef1" << QStringLiteral("Длина пароля должна быть не менее 8 символов.") << 2;
        QTest::newRow("empty") << "" << QStringLiteral("Не задан пароль.") << 0;
        QTest::newRow("Cyrillic and digits: a letter, yet simple") << "пароль2024" << QString() << 1;
        QTest::newRow("every class") << "Secret-2024" << QString() << 3;
        QTest::newRow("signs and digits only") << "!@#$1234" << letter << 1;
        QTest::newRow("Latin capitals only") << "ABCDEFGH" << digit << 1;
    }
    void passwordRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        QFETCH(int, strength);
        QCOMPARE(UserPasswordRefusal(password), refusal);
        QCOMPARE(PasswordStrength(password), strength);
    }

    void strengthLines()
    {
        QCOMPARE(PasswordStrengthText(0), QStringLiteral("*Длина пароля должна быть не менее 8 символов."));
        QCOMPARE(PasswordStrengthText(1), QStringLiteral("*Уровень надежности пароля - простой."));
        QCOMPARE(PasswordStrengthText(2), QStringLiteral("*Уровень надежности пароля - средний"));
        QCOMPARE(PasswordStrengthText(3), QStringLiteral("*Уровень надежности пароля - высокий"));
    }

    void userDocument()
    {
        TUserForm f;
        f.userId = QStringLiteral("7");
        f.id = QStringLiteral("12");
        f.userName = QStringLiteral(" ivanov ");
        f.surname = QStringLiteral("Иванов & сыновья");
        f.codeInspection = QStringLiteral("101");
        f.functions = {20, 16, 2, 5};
        // Changed without touching the password fields: no password element at all.
        QCOMPARE(UserDocument(f),
                 QStringLiteral("<params><user_id>7</user_id><code_type>1</code_type><id_node>01</id_node><status>1</status>"
                                "<id>12</id><user_name>ivanov</user_name><surname>Иванов &amp; сыновья</surname><name></name>"
                                "<second_name></second_name><phone></phone><email></email><work_post></work_post>"
                                "<code_inspection>101</code_inspection><function>2</function><function>5</function>"
                                "<function>16</function><function>20</function></params>"));
        f.sendPassword = true;
        f.password = QStringLiteral("  Пароль-123 ");
        f.dateTill = QStringLiteral("31.12.2030");
        const QString doc = UserDocument(f);
        QVERIFY(doc.contains(QStringLiteral("<user_name>ivanov</user_name><password>Пароль-123</password><surname>")));
        QVERIFY(doc.endsWith(QStringLiteral("<date_till>31.12.2030</date_till></params>")));
    }

    void inspections_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("shown");
        QTest::newRow("central sees a district") << "101" << 1 << "001" << true;
        QTest::newRow("central never sees the book's 1") << "1" << 1 << "001" << false;
        QTest::newRow("region sees its district") << "501" << 2 << "500" << true;
        QTest::newRow("region, another region") << "101" << 2 << "500" << false;
        QTest::newRow("district sees itself") << "101" << 3 << "101" << true;
        QTest::newRow("district, its neighbour") << "102" << 3 << "101" << false;
    }
    void inspections()
    {
        QFETCH(QString, code);
        QFETCH(int, level);
        QFETCH(QString, own);
        QFETCH(bool, shown);
        QCOMPARE(InspectionShownForLevel(code, level, own), shown);
    }

    void inspectionCodeOfPickerText()
    {
        QCOMPARE(InspectionCodeOfText(QStringLiteral("1 - Министерство")), QStringLiteral("001"));
        QCOMPARE(InspectionCodeOfText(QStringLiteral("101 - Инспекция")), QStringLiteral("101"));
        QCOMPARE(InspectionCodeOfText(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestUserAdmin)
#include "test_useradmin.moc"
