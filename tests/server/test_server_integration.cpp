// The workstation's service client against a real velaris-server process on
// loopback: sign-in, sessions and rights, the declaration search and loading,
// the transport limits.
#include "ServerProcess.h"
#include "service/Operations.h"

#include <QSet>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

// Builds the SEARCH request that searchDeclaration takes. The tests read resultType 1 as a list of
// DECLARATION rows, 2 as a "count" value and 3 as the VAT, excise and base sums. The arg calls
// fill the lowest placeholder first, so criteria goes in last and any "%N" text inside it is not
// substituted again. Criteria is pasted in as raw XML, so callers escape it themselves where
// needed.
QString searchDoc(int kind, int resultType, const QString &criteria, int curType = 2)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>%1</SRCH_TYPE>"
                          "<RESULT_TYPE>%2</RESULT_TYPE><CUR_TYPE>%3</CUR_TYPE>%4</SEARCH>")
        .arg(kind).arg(resultType).arg(curType).arg(criteria);
}

// Returns a bare user_id element with no params wrapper, because searchDeclaration takes it as its
// own argument next to the search document.
QString userIdParam(const QString &id) { return QStringLiteral("<user_id>%1</user_id>").arg(id); }

using Row = QHash<QString, QString>;

// Turns each DECLARATION child of the answer root into a map from child element name to its text.
// An answer with no such children, including an error answer, gives an empty list. A repeated
// element name keeps the last text, because QHash::insert replaces.
QList<Row> rowsOf(const AnswerDoc &a)
{
    QList<Row> rows;
    for (pugi::xml_node d : a.root().children("DECLARATION")) {
        Row r;
        for (pugi::xml_node c : d.children())
            r.insert(QString::fromUtf8(c.name()), QString::fromUtf8(c.text().get()));
        rows << r;
    }
    return rows;
}

// Works in integer cents so that sums compare exactly. For example, "123.5" gives dot 3 and
// fraction "5", padded to "50", so 12350. "123" has no dot and gives 12300. A third decimal is cut
// off: "1.239" gives 123.
qint64 cents(const QString &v)
{
    // "123.45" or "123.5" or "123"
    const int dot = int(v.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return v.toLongLong() * 100;
    // leftJustified pads a one-digit fraction to two, and left(2) drops any further digits.
    const QString frac = v.mid(dot + 1).leftJustified(2, QLatin1Char('0')).left(2);
    return v.left(dot).toLongLong() * 100 + frac.toLongLong();
}

// Parses the dd.MM.yyyy form used in the answer rows. Text in any other form yields an invalid
// QDate.
QDate date(const QString &v) { return QDate::fromString(v, QStringLiteral("dd.MM.yyyy")); }

} // namespace

// Runs every test against one demo server started in initTestCase. QtTest runs the slots in
// declaration order, and later tests use users and state left by earlier ones.
class TestServerIntegration : public QObject
{
    Q_OBJECT

private:
    // Must stay declared before clients, which is built from it: members are constructed in
    // declaration order.
    ServerProcess server;
    // A client signed in as the given user (kept per user).
    SignedInClients clients{server};
    // A reference into the clients' map, looked up by user name to get the user_id each request
    // must carry.
    QHash<QString, QString> &ids = clients.ids;

    // Gives the client kept for that user, so repeated calls share one signed-in session.
    TWSInterface &as(const QString &user) { return clients.as(user); }

    // Result type 1 with no criteria returns every row the user may see. Tests use it as the full
    // set that filtered answers are checked against.
    QList<Row> allRows(const QString &user, int kind, int curType = 2)
    {
        // The whole list the server gives back is taken as the reference, so these checks test the
        // filters and sums for consistency against it, not against separately stored data.
        const AnswerDoc a(as(user).searchDeclaration(searchDoc(kind, 1, {}, curType), userIdParam(ids.value(user))));
        return rowsOf(a);
    }

private slots:
    // Runs once before all tests. The demo seed creates the users the tests sign in as, and the
    // server's output is shown if start fails.
    void initTestCase()
    {
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("400")}), qPrintable(server.output()));
        // Each of these names must have a password the server process can report, or the later
        // sign-ins would fail for a reason unrelated to the test.
        for (const char *u : {"inspector", "chief", "viewer", "inspector2", "region", "admin", "exchange"})
            QVERIFY2(!server.password(QLatin1String(u)).isEmpty(), u);
    }

    void signIn_answersWhatTheWorkstationReads()
    {
        // A fresh client, not one from clients, so the sign-in itself is exercised rather than a
        // kept session.
        TWSInterface ws;
        ws.setURL(server.url());
        QCOMPARE(ws.getLoginMethod(), QStringLiteral("0"));
        const AnswerDoc a(ws.login(loginParams(QStringLiteral("inspector"), server.password(QStringLiteral("inspector")))));
        QVERIFY(a.ok());
        // The answer must carry an error_msg element even when it succeeds, and that element must
        // be empty.
        QVERIFY(a.has("error_msg"));
        QCOMPARE(a.error(), QString());
        QVERIFY(!a.value("user_id").isEmpty());
        QCOMPARE(a.value("username"), QStringLiteral("inspector"));
        QCOMPARE(a.value("code_inspection"), QStringLiteral("101"));
        QCOMPARE(a.value("inspection"), QStringLiteral("Инспекция МНС по Ленинскому району г. Бреста"));
        QCOMPARE(a.value("inspector"), QStringLiteral("Ковалёва Ирина Петровна"));
        QStringList functions;
        for (pugi::xml_node f : a.node("functions").children("function"))
            functions << QString::fromUtf8(f.text().get());
        // The order of the function list is compared too, not just its contents.
        QCOMPARE(functions, QStringList({"2", "8", "11", "12"}));
        QCOMPARE(a.value("min_file_version"), QStringLiteral("1.0.0.0"));
        // The session now carries the calls that need it.
        const QString uid = a.value("user_id");
        // Passing the returned user_id on the same client shows that the sign-in opened a session
        // bound to it.
        const AnswerDoc s(ws.getSetting(QStringLiteral("<params><user_id>%1</user_id><setting_code>22</setting_code></params>").arg(uid)));
        QCOMPARE(s.error(), QString());
        QCOMPARE(s.value("setting_value"), QStringLiteral("1"));
        QCOMPARE(AnswerDoc(ws.GetNdsRate(QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid))).value("nds_rate"), QStringLiteral("20"));
        QCOMPARE(ws.getInspectionNameByCode(QStringLiteral("100")), QStringLiteral("Инспекция МНС по Брестской области"));
    }

    void signIn_refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Each refusal must give the same message, so the answer never shows whether the name
        // exists.
        QTest::newRow("wrong password") << "inspector" << "not-the-password1";
        QTest::newRow("unknown user") << "nobody" << "whatever123";
        // An empty name gets the same message as an unknown or wrong one.
        QTest::newRow("empty name") << "" << "whatever123";
    }
    void signIn_refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        TWSInterface ws;
        ws.setURL(server.url());
        const AnswerDoc a(ws.login(loginParams(user, password)));
        QCOMPARE(a.error(), QStringLiteral("Неверное имя пользователя или пароль"));
        QVERIFY(!a.has("user_id"));
        // No session was opened.
        const AnswerDoc s(ws.getSetting(QStringLiteral("<params><setting_code>22</setting_code></params>")));
        QCOMPARE(s.error(), QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
    }

    void repeatedWrongPasswords_lockTheNameForAWhile()
    {
        TWSInterface ws;
        ws.setURL(server.url());
        // Only this test signs in as "exchange", so locking that name does not disturb the other
        // tests.
        const QString user = QStringLiteral("exchange");
        // Each of the five failures must still be answered as a plain wrong password, so the lock
        // cannot take effect before the fifth answer.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(AnswerDoc(ws.login(loginParams(user, QStringLiteral("guess-%1").arg(i)))).error(),
                     QStringLiteral("Неверное имя пользователя или пароль"));
        // Now even the right password is refused, in any case of the name,
        // and the answer does not tell whether it was right.
        for (const QString &name : {user, user.toUpper()}) {
            // Both the name as given and its upper-case form are refused even with the right
            // password, so the lock is held on the name regardless of case.
            const AnswerDoc locked(ws.login(loginParams(name, server.password(user))));
            QCOMPARE(locked.error(), QStringLiteral("Слишком много неудачных попыток входа. Повторите попытку через 5 мин."));
            QVERIFY(!locked.has("user_id"));
        }
        // Other names sign in as before.
        TWSInterface other;
        other.setURL(server.url());
        // A fresh client signs in as another user to show the lock is per name, not for the whole
        // server.
        QVERIFY(!signIn(other, QStringLiteral("viewer"), server.password(QStringLiteral("viewer"))).isEmpty());
    }

    void lockedUser_cannotSignIn_andLosesTheSession()
    {
        // This client signs in before the lock, and its session is checked again after the lock
        // and after the unlock.
        TWSInterface victim;
        victim.setURL(server.url());
        const QString vid = signIn(victim, QStringLiteral("inspector2"), server.password(QStringLiteral("inspector2")));
        QVERIFY(!vid.isEmpty());
        TWSInterface &admin = as(QStringLiteral("admin"));
        // The admin's own id goes in user_id, and the user to lock goes in lock_user_id.
        const QString params = QStringLiteral("<params><user_id>%1</user_id><lock_user_id>%2</lock_user_id></params>").arg(ids.value(QStringLiteral("admin")), vid);
        const AnswerDoc locked(admin.lockUser(params));
        QCOMPARE(locked.error(), QString());
        QCOMPARE(locked.value("info_msg"), QStringLiteral("Пользователь заблокирован"));

        // A new client is needed because the attempts below must not reuse the victim's session.
        TWSInterface again;
        again.setURL(server.url());
        const AnswerDoc refused(again.login(loginParams(QStringLiteral("inspector2"), server.password(QStringLiteral("inspector2")))));
        QCOMPARE(refused.error(), QStringLiteral("Пользователь заблокирован. Обратитесь к администратору."));
        // A wrong password does not reveal the lock.
        QCOMPARE(AnswerDoc(again.login(loginParams(QStringLiteral("inspector2"), QStringLiteral("wrong-one1")))).error(),
                 QStringLiteral("Неверное имя пользователя или пароль"));
        // The session opened before the lock ends.
        QCOMPARE(AnswerDoc(victim.searchDeclaration(searchDoc(1, 2, {}), userIdParam(vid))).error(),
                 QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));

        // The unlock must come before the test ends, because loadDeclaration_documentAndArithmetic
        // later searches as inspector2.
        const AnswerDoc unlocked(admin.unlockUser(QStringLiteral("<params><user_id>%1</user_id><unlock_user_id>%2</unlock_user_id></params>").arg(ids.value(QStringLiteral("admin")), vid)));
        QCOMPARE(unlocked.error(), QString());
        QVERIFY(!signIn(again, QStringLiteral("inspector2"), server.password(QStringLiteral("inspector2"))).isEmpty());
        // The cookie of before the lock stays dead after the unlock.
        QCOMPARE(AnswerDoc(victim.searchDeclaration(searchDoc(1, 2, {}), userIdParam(vid))).error(),
                 QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
    }

    void userIdOfAnotherUser_isRefused()
    {
        TWSInterface &ws = as(QStringLiteral("inspector"));
        // Picks "2" when the inspector's own id is "1", and "1" otherwise, so the id sent always
        // differs from the session's.
        const QString other = ids.value(QStringLiteral("inspector")) == QLatin1String("1") ? QStringLiteral("2") : QStringLiteral("1");
        QCOMPARE(AnswerDoc(ws.searchDeclaration(searchDoc(1, 2, {}), userIdParam(other))).error(),
                 QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"));
        QCOMPARE(AnswerDoc(ws.getSetting(QStringLiteral("<params><user_id>%1</user_id><setting_code>22</setting_code></params>").arg(other))).error(),
                 QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"));
        // Its own id passes.
        QCOMPARE(AnswerDoc(ws.searchDeclaration(searchDoc(1, 2, {}), userIdParam(ids.value(QStringLiteral("inspector"))))).error(), QString());
    }

    void missingRight_isRefused()
    {
        const QString params = QStringLiteral("<params><user_id>%1</user_id></params>");
        // viewer lacks the right this call needs, and the refusal names the operation.
        const AnswerDoc refused(as(QStringLiteral("viewer")).getUsersForInspection(QStringLiteral("<search/>"), params.arg(ids.value(QStringLiteral("viewer")))));
        QCOMPARE(refused.error(), QStringLiteral("Недостаточно прав для выполнения операции getUsersForInspection"));
        const AnswerDoc lockRefused(as(QStringLiteral("viewer")).lockUser(QStringLiteral("<params><user_id>%1</user_id><lock_user_id>1</lock_user_id></params>").arg(ids.value(QStringLiteral("viewer")))));
        // lockUser is refused to viewer with a different message, which marks it as a view-only
        // user rather than one missing a single right.
        QCOMPARE(lockRefused.error(), QStringLiteral("Пользователю с правом только просмотра операция недоступна: lockUser"));
        // The chief holds right 16 and sees the users of the own inspection only.
        const AnswerDoc allowed(as(QStringLiteral("chief")).getUsersForInspection(QStringLiteral("<search/>"), params.arg(ids.value(QStringLiteral("chief")))));
        QCOMPARE(allowed.error(), QString());
        QSet<QString> codes;
        // Every child of the answer carries the code_inspection of the user it lists. The set must
        // be exactly {"101"}, the chief's inspection.
        for (pugi::xml_node n : allowed.root().children())
            codes << QString::fromUtf8(n.attribute("code_inspection").value());
        QCOMPARE(codes, QSet<QString>({QStringLiteral("101")}));
    }

    // "BUYER" and "SELLERPART" are markers, not criteria. The test function replaces them with
    // values taken from the seeded rows, because those values are known only at run time.
    void search_countsAndSumsMatchTheRows_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::newRow("status and period") << "<STATUS>4</STATUS><P1_REG_DATE_FROM>01.01.2015</P1_REG_DATE_FROM><P1_REG_DATE_TILL>31.12.2024</P1_REG_DATE_TILL>";
        QTest::newRow("buyer") << "BUYER";
        QTest::newRow("seller name part, any case, with section 3") << "<P1_01_SELLER_NAME>SELLERPART</P1_01_SELLER_NAME><HAS_SECT3>1</HAS_SECT3>";
        // STATUS 99 is expected to put no limit on status: matches() below has no rule for it and
        // keeps rows of any status within the period.
        QTest::newRow("status any (99) and period across 2016") << "<STATUS>99</STATUS><P1_REG_DATE_FROM>01.01.2016</P1_REG_DATE_FROM><P1_REG_DATE_TILL>31.12.2016</P1_REG_DATE_TILL>";
    }
    void search_countsAndSumsMatchTheRows()
    {
        QFETCH(QString, criteria);
        const QString user = QStringLiteral("region");
        const QList<Row> all = allRows(user, 1);
        // More than 30 rows are needed so that the sample and the filters have enough data to pick
        // from.
        QVERIFY(all.size() > 30);
        // Criteria that need a value of the data.
        const Row sample = all.at(all.size() / 2);
        criteria.replace(QLatin1String("BUYER"), QStringLiteral("<P1_BUYER_INN>%1</P1_BUYER_INN>").arg(sample.value(QStringLiteral("P1_BUYER_INN"))));
        QString namePart;
        for (const Row &r : all) {
            if (r.value(QStringLiteral("HAS_SECT3")) == QLatin1String("1")) {
                // Takes four characters from position 5 of the first seller name that has section
                // 3, lowercased, so the server must match name parts regardless of case.
                namePart = r.value(QStringLiteral("P1_01_SELLER_NAME")).mid(5, 4).toLower();
                break;
            }
        }
        criteria.replace(QLatin1String("SELLERPART"), namePart);

        // The expected rows, filtered here from the whole list.
        auto matches = [&](const Row &r) {
            const QDate reg = date(r.value(QStringLiteral("P1_REG_DATE")));
            if (criteria.contains(QLatin1String("<STATUS>4<")) && r.value(QStringLiteral("STATUS")) != QLatin1String("4"))
                return false;
            if (criteria.contains(QLatin1String("01.01.2015")) && (reg < QDate(2015, 1, 1) || reg > QDate(2024, 12, 31)))
                return false;
            if (criteria.contains(QLatin1String("01.01.2016")) && (reg < QDate(2016, 1, 1) || reg > QDate(2016, 12, 31)))
                return false;
            if (criteria.contains(QLatin1String("P1_BUYER_INN")) && r.value(QStringLiteral("P1_BUYER_INN")) != sample.value(QStringLiteral("P1_BUYER_INN")))
                return false;
            if (criteria.contains(QLatin1String("HAS_SECT3"))
                && (r.value(QStringLiteral("HAS_SECT3")) != QLatin1String("1") || !r.value(QStringLiteral("P1_01_SELLER_NAME")).contains(namePart, Qt::CaseInsensitive)))
                return false;
            return true;
        };
        // Sums are kept in cents so they can be compared exactly with the server's totals.
        QSet<QString> expectedIds;
        qint64 nds = 0, excise = 0, base = 0;
        for (const Row &r : all) {
            if (!matches(r))
                continue;
            expectedIds << r.value(QStringLiteral("ID"));
            nds += cents(r.value(QStringLiteral("P2_NDS_TOTAL_SUM")));
            excise += cents(r.value(QStringLiteral("P2_EXCISE_TOTAL_SUM")));
            base += cents(r.value(QStringLiteral("P2_NDS_BASE_SUM")));
        }
        // An empty expected set would let a server that returns nothing pass the comparisons
        // below.
        QVERIFY(!expectedIds.isEmpty());

        TWSInterface &ws = as(user);
        const QString uid = userIdParam(ids.value(user));
        QSet<QString> gotIds;
        // The same criteria are asked three times: as rows (1), as a count (2) and as sums (3).
        // All three must agree with the rows filtered here.
        for (const Row &r : rowsOf(AnswerDoc(ws.searchDeclaration(searchDoc(1, 1, criteria), uid))))
            gotIds << r.value(QStringLiteral("ID"));
        QCOMPARE(gotIds, expectedIds);
        const AnswerDoc count(ws.searchDeclaration(searchDoc(1, 2, criteria), uid));
        QCOMPARE(count.error(), QString());
        QCOMPARE(count.value("count").toLongLong(), qint64(expectedIds.size()));
        const AnswerDoc sums(ws.searchDeclaration(searchDoc(1, 3, criteria), uid));
        QCOMPARE(sums.error(), QString());
        QCOMPARE(cents(sums.value("ndsSum")), nds);
        QCOMPARE(cents(sums.value("exciseSum")), excise);
        QCOMPARE(cents(sums.value("ndsBaseSum")), base);
        // The VAT sums split by rate, 20 and 10, must add up to the total VAT. The base sums split
        // by rate, 20, 10 and 0, must add up to the total base.
        QCOMPARE(cents(sums.value("nds20Sum")) + cents(sums.value("nds10Sum")), nds);
        QCOMPARE(cents(sums.value("nds20BaseSum")) + cents(sums.value("nds10BaseSum")) + cents(sums.value("nds0BaseSum")), base);
    }

    void search_scopeFollowsTheInspectionLevel()
    {
        // Collects the distinct CODE_INSPECTION values among all rows the user may see.
        auto codes = [&](const QString &user) {
            QSet<QString> out;
            for (const Row &r : allRows(user, 1))
                out << r.value(QStringLiteral("CODE_INSPECTION"));
            return out;
        };
        QCOMPARE(codes(QStringLiteral("inspector")), QSet<QString>({QStringLiteral("101")}));
        const QSet<QString> region = codes(QStringLiteral("region"));
        // The region user sees 101 together with other inspections, and every code starts with
        // '1'.
        QVERIFY(region.contains(QStringLiteral("101")) && region.size() > 1);
        for (const QString &c : region)
            QVERIFY2(c.startsWith(QLatin1Char('1')), qPrintable(c));
        const QSet<QString> central = codes(QStringLiteral("admin"));
        QVERIFY(central.contains(QStringLiteral("501")) && central.contains(QStringLiteral("101")));
        // A criterion cannot widen the scope.
        const AnswerDoc other(as(QStringLiteral("inspector")).searchDeclaration(searchDoc(1, 2, QStringLiteral("<REGION>501</REGION><ALL_INSPECTION>1</ALL_INSPECTION>")),
                                                                                userIdParam(ids.value(QStringLiteral("inspector")))));
        QCOMPARE(other.value("count"), QStringLiteral("0"));
    }

    void search_inspectionCriterionCoversTheOnesBelow_data()
    {
        QTest::addColumn<QString>("region");   // the REGION criterion as the workstation sends it
        QTest::addColumn<QString>("expected"); // "all", a one-character prefix, or one code
        // The central level's criterion starts at the ministry ("001", written "1" in the book).
        QTest::newRow("ministry as written in the book") << "1" << "all";
        QTest::newRow("ministry by its code") << "001" << "all";
        QTest::newRow("regional inspection") << "100" << "1";
        QTest::newRow("district inspection") << "501" << "501";
    }
    // Searches as admin, whose unfiltered list serves as the whole set. "all" needs the same row
    // count, a one-character value needs every code to start with it and fewer rows than the
    // whole, and anything else needs exactly that one code.
    void search_inspectionCriterionCoversTheOnesBelow()
    {
        QFETCH(QString, region);
        QFETCH(QString, expected);
        const QList<Row> all = allRows(QStringLiteral("admin"), 1);
        const AnswerDoc a(as(QStringLiteral("admin")).searchDeclaration(
            searchDoc(1, 1, QStringLiteral("<REGION>%1</REGION>").arg(region)), userIdParam(ids.value(QStringLiteral("admin")))));
        QCOMPARE(a.error(), QString());
        const QList<Row> rows = rowsOf(a);
        QVERIFY(!rows.isEmpty());
        QSet<QString> codes;
        for (const Row &r : rows)
            codes << r.value(QStringLiteral("CODE_INSPECTION"));
        if (expected == u"all") {
            QCOMPARE(rows.size(), all.size());
        } else if (expected.size() == 1) {
            QVERIFY(codes.size() > 1);
            for (const QString &c : codes)
                QVERIFY2(c.startsWith(expected), qPrintable(c));
            QVERIFY(rows.size() < all.size());
        } else {
            QCOMPARE(codes, QSet<QString>{expected});
        }
    }

    void search_otherStatesKind()
    {
        // Search kind 2 may only return rows whose STATUS is 9, 11 or 12.
        const QList<Row> rows = allRows(QStringLiteral("admin"), 2);
        QVERIFY(!rows.isEmpty());
        for (const Row &r : rows)
            QVERIFY2(QStringList({"9", "11", "12"}).contains(r.value(QStringLiteral("STATUS"))), qPrintable(r.value(QStringLiteral("STATUS"))));
    }

    void search_badCriteria_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown criterion") << "<NO_SUCH_FIELD>1</NO_SUCH_FIELD>" << "Неизвестное условие поиска: NO_SUCH_FIELD";
        QTest::newRow("bad date") << "<P1_REG_DATE_FROM>31.02.2020</P1_REG_DATE_FROM>" << "Неверная дата в условии поиска P1_REG_DATE_FROM: \"31.02.2020\"";
        // An empty error means the criterion must be accepted, and the count must then be 0: the
        // quotes are compared as part of the INN value.
        QTest::newRow("injection text is only a value") << "<P1_BUYER_INN>1' OR '1'='1</P1_BUYER_INN>" << "";
    }
    void search_badCriteria()
    {
        QFETCH(QString, criteria);
        QFETCH(QString, error);
        // toHtmlEscaped turns &, <, > and double quotes into entities. The angle brackets are then
        // turned back so the criterion tags stay elements, while values such as the quoted date
        // keep their escaping.
        const AnswerDoc a(as(QStringLiteral("admin")).searchDeclaration(searchDoc(1, 2, criteria.toHtmlEscaped().replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))),
                                                                        userIdParam(ids.value(QStringLiteral("admin")))));
        QCOMPARE(a.error(), error);
        if (error.isEmpty())
            QCOMPARE(a.value("count"), QStringLiteral("0"));
    }

    void loadDeclaration_documentAndArithmetic()
    {
        const QString user = QStringLiteral("inspector");
        // This search passes 0 as curType, which differs from the default used by the other
        // searches.
        const QList<Row> rows = allRows(user, 1, 0);
        QVERIFY(!rows.isEmpty());
        TWSInterface &ws = as(user);
        int checked = 0;
        // Only the first 25 rows are loaded, to keep the test short. mid copes with a shorter
        // list.
        for (const Row &row : rows.mid(0, 25)) {
            const QString id = row.value(QStringLiteral("ID"));
            // The first argument and the operation document are passed as this call takes them.
            // The loaded declaration comes back as XML text inside the "document" value and is
            // parsed again on the next line.
            const AnswerDoc a(ws.loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(user), id)));
            QCOMPARE(a.error(), QString());
            const AnswerDoc doc(a.value("document"));
            QVERIFY(doc.ok());
            const pugi::xml_node root = doc.root();
            QCOMPARE(QString::fromUtf8(root.name()), QStringLiteral("registry_document"));
            QCOMPARE(QString::fromUtf8(root.attribute("code_inspection").value()), QStringLiteral("101"));
            QCOMPARE(QString::fromUtf8(root.attribute("id_buyer").value()), row.value(QStringLiteral("P1_BUYER_INN")));
            // Compares the date text as a string. This orders dates correctly only while decl_date
            // keeps the yyyy-MM-dd form.
            const bool old = QString::fromUtf8(root.attribute("decl_date").value()) < QLatin1String("2016-07-01");
            QCOMPARE(row.value(QStringLiteral("CURRENCY")), old ? QStringLiteral("974") : QStringLiteral("933"));
            qint64 ndsTotal = 0;
            int items = 0, uncommonRate = 0;
            for (pugi::xml_node c : root.children("commodity")) {
                ++items;
                // Counts items whose rate is not 20, to compare with the row's
                // UNCOMMON_NDS_RATE_ITEMS.
                if (QString::fromUtf8(c.attribute("nds_perc").value()).toDouble() != 20.0)
                    ++uncommonRate;
                const qint64 base = cents(QString::fromUtf8(c.attribute("nds_base").value()));
                const qint64 perc = QString::fromUtf8(c.attribute("nds_perc").value()).toDouble();
                const qint64 nds = cents(QString::fromUtf8(c.attribute("nds_sum").value()));
                // VAT sum = base x rate, whole roubles before the denomination, kopecks after.
                const qint64 expected = old ? (base * perc / 100 + 50) / 100 * 100 : (base * perc + 50) / 100;
                QCOMPARE(nds, expected);
                QVERIFY(c.child("transdocs"));
                ndsTotal += nds;
            }
            // The loaded document must agree with the search row on item count, uncommon-rate
            // count and VAT total. It must also agree on whether section 3 is present and on how
            // many contract elements there are (SHEETS_COUNT).
            QCOMPARE(items, row.value(QStringLiteral("ITEMS_COUNT")).toInt());
            QCOMPARE(row.value(QStringLiteral("UNCOMMON_NDS_RATE_ITEMS")).toInt(), uncommonRate);
            QCOMPARE(cents(QString::fromUtf8(root.attribute("nds_total_sum").value())), ndsTotal);
            QCOMPARE(cents(row.value(QStringLiteral("P2_NDS_TOTAL_SUM"))), ndsTotal);
            QCOMPARE(bool(root.child("sect_3")), row.value(QStringLiteral("HAS_SECT3")) == QLatin1String("1"));
            QCOMPARE(int(std::distance(root.children("contract").begin(), root.children("contract").end())), row.value(QStringLiteral("SHEETS_COUNT")).toInt());
            ++checked;
        }
        QVERIFY(checked > 0);
        // Another inspection's declaration is not handed out.
        const QList<Row> foreignRows = allRows(QStringLiteral("inspector2"), 1);
        QVERIFY(!foreignRows.isEmpty());
        const AnswerDoc refused(ws.loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(user), foreignRows.first().value(QStringLiteral("ID")))));
        // Another inspection's declaration is answered with the same message as an id that does
        // not exist.
        QCOMPARE(refused.error(), QStringLiteral("Заявление с идентификатором %1 не найдено").arg(foreignRows.first().value(QStringLiteral("ID"))));
    }

    void unbuiltOperation_answersWellFormedError()
    {
        TWSInterface &ws = as(QStringLiteral("inspector"));
        // The call must still get a parseable answer document that carries an error naming the
        // operation.
        const AnswerDoc a(ws.searchMailAddresses(QStringLiteral("<search/>"), QStringLiteral("<params/>")));
        QVERIFY(a.ok());
        QCOMPARE(a.error(), QStringLiteral("Операция не поддерживается сервером: searchMailAddresses"));
        QCOMPARE(AnswerDoc(as(QStringLiteral("admin")).getVelaris(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"))).error(),
                 QStringLiteral("Операция не поддерживается сервером: getVelaris"));
    }

    void userSettings_gzipRequestRoundTrip()
    {
        // More than 2048 bytes: the client sends the body gzip-compressed.
        const QString user = QStringLiteral("chief");
        TWSInterface &ws = as(user);
        QString params = QStringLiteral("<params><user_id>%1</user_id>").arg(ids.value(user));
        // Keeps every name and value sent so the read-back can be compared as a whole. For i = 3
        // the value is "16777212|3000|1".
        QHash<QString, QString> sent;
        for (int i = 0; i < 120; ++i) {
            const QString name = QStringLiteral("STATUS_%1").arg(i);
            const QString value = QStringLiteral("%1|%2|%3").arg(16777215 - i).arg(i * 1000).arg(i % 2);
            sent.insert(name, value);
            params += QStringLiteral("<%1>%2</%1>").arg(name, value);
        }
        params += QStringLiteral("</params>");
        // Checked at twice the gzip threshold so that the body surely crosses it.
        QVERIFY(params.toUtf8().size() > 4096);
        QCOMPARE(AnswerDoc(ws.saveUserSettings(params)).error(), QString());
        const AnswerDoc got(ws.getUserSettings(QStringLiteral("<params><user_id>%1</user_id></params>").arg(ids.value(user))));
        QCOMPARE(got.error(), QString());
        QHash<QString, QString> back;
        // Each child of USER_SETTINGS goes back into a map, which must equal what was sent: no
        // setting lost, added or altered.
        for (pugi::xml_node n : got.node("USER_SETTINGS").children())
            back.insert(QString::fromUtf8(n.name()), QString::fromUtf8(n.text().get()));
        QCOMPARE(back, sent);
        // Settings that are not colours are refused.
        QCOMPARE(AnswerDoc(ws.saveUserSettings(QStringLiteral("<params><user_id>%1</user_id><STATUS_1>red</STATUS_1></params>").arg(ids.value(user)))).error(),
                 QStringLiteral("Неверная настройка пользователя: STATUS_1"));
    }

    void referenceBooks()
    {
        TWSInterface &ws = as(QStringLiteral("inspector"));
        const AnswerDoc countries(ws.getClassif(QStringLiteral("NDS_CL_COUNTRIES")));
        // find_child_by_attribute gives an empty node when no item matches. Its name then reads as
        // an empty string, so a missing code fails the comparison instead of crashing.
        const pugi::xml_node by = countries.root().find_child_by_attribute("item", "code", "112");
        QCOMPARE(QString::fromUtf8(by.attribute("name").value()), QStringLiteral("Беларусь"));
        const AnswerDoc currencies(ws.getClassif(QStringLiteral("NDS_CL_CURRENCY_TYPES")));
        QCOMPARE(QString::fromUtf8(currencies.root().find_child_by_attribute("item", "code", "643").attribute("name").value()), QStringLiteral("Российский рубль"));
        // A book name holding SQL text is answered as an unknown reference book.
        QCOMPARE(AnswerDoc(ws.getClassif(QStringLiteral("users; DROP TABLE users"))).error(), QStringLiteral("Неизвестный справочник: users; DROP TABLE users"));
        const AnswerDoc statuses(ws.getClassif(QStringLiteral("NDS_CL_DECL_STATUS")));
        QCOMPARE(QString::fromUtf8(statuses.root().find_child_by_attribute("item", "code", "16").attribute("name").value()), QStringLiteral("Отклонено инспектором"));
        // Slave inspections of 101 are asked for as the inspector of 101, and the first one listed
        // is 101 itself.
        const AnswerDoc slave(ws.getInspections(QString(), QStringLiteral("<params><SLAVE_INSPECTIONS>1</SLAVE_INSPECTIONS><USER_INSPECTION>101</USER_INSPECTION></params>")));
        QCOMPARE(slave.error(), QString());
        QCOMPARE(QString::fromUtf8(slave.root().first_child().attribute("code").value()), QStringLiteral("101"));
        // Asking for the inspections under 100, an inspection above the user's own, is refused.
        QCOMPARE(AnswerDoc(ws.getInspections(QString(), QStringLiteral("<params><SLAVE_INSPECTIONS>1</SLAVE_INSPECTIONS><USER_INSPECTION>100</USER_INSPECTION></params>"))).error(),
                 QStringLiteral("Нет доступа к данным другой инспекции"));
        const AnswerDoc rate(ws.getExchangeRateByDate(QStringLiteral("<params><user_id>%1</user_id><currency_code>643</currency_code><exchange_date>15.03.2015</exchange_date></params>").arg(ids.value(QStringLiteral("inspector")))));
        QCOMPARE(rate.error(), QString());
        QCOMPARE(rate.value("count"), QStringLiteral("100"));
        QVERIFY(rate.value("rate").toDouble() > 1000); // old roubles before the denomination
        QVERIFY(!AnswerDoc(ws.getDocAttributes(1)).root().children("item").empty());
        QCOMPARE(AnswerDoc(ws.getNdsFilesDistrFTP(QStringLiteral("<params><file_version>1</file_version></params>"))).value("need_update"), QStringLiteral("0"));
    }

    // A new database without --seed-demo: one administrator, the password in
    // a file of the server's user alone, nothing printed, and nothing but the
    // change of that password until it is changed.
    void firstStart_oneAdministrator_mustChangeThePassword()
    {
        ServerProcess plain;
        // A separate server with its own data, so this check does not touch the demo users.
        QVERIFY(plain.start({}, {}, 180000, false));
        const QString password = plain.password(QStringLiteral("admin"));
        QVERIFY(!password.isEmpty());
        QVERIFY(!plain.output().contains(password));
        const QFileInfo file(QDir(plain.dataDir()).filePath(QStringLiteral("admin-password.txt")));
        // Every read and write bit for group and others must be clear on the password file.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // Without the seed, no inspector user exists.
        QVERIFY(plain.password(QStringLiteral("inspector")).isEmpty());

        TWSInterface ws;
        ws.setURL(plain.url());
        const QString uid = signIn(ws, QStringLiteral("admin"), password);
        QVERIFY(!uid.isEmpty());
        const QString settingParams = QStringLiteral("<params><user_id>%1</user_id><setting_code>22</setting_code></params>").arg(uid);
        // Until the password is changed, other calls are refused with a request to change it.
        QCOMPARE(AnswerDoc(ws.getSetting(settingParams)).error(),
                 QStringLiteral("Пароль, выданный при создании пользователя, нужно сменить: Файл - Изменить пароль."));
        // Escaping keeps characters in the passwords from breaking the params XML.
        auto change = [&](const QString &oldPassword, const QString &newPassword) {
            return AnswerDoc(ws.changeUserPassword(QStringLiteral("<params><user_id>%1</user_id><old_password>%2</old_password><new_password>%3</new_password></params>")
                                                       .arg(uid, oldPassword.toHtmlEscaped(), newPassword.toHtmlEscaped()))).error();
        };
        // The old password is checked first. Then, in this order, the length of at least 8
        // characters, at least one digit and at least one letter are checked on the new password.
        QCOMPARE(change(QStringLiteral("wrong-old-1"), QStringLiteral("Новый-пароль-1")), QStringLiteral("Неверный старый пароль"));
        QCOMPARE(change(password, QStringLiteral("short1")), QStringLiteral("Длина пароля должна быть не менее 8 символов."));
        QCOMPARE(change(password, QStringLiteral("onlyletters")), QStringLiteral("Пароль должен содержать хотя бы одну цифру."));
        QCOMPARE(change(password, QStringLiteral("12345678")), QStringLiteral("Пароль должен содержать хотя бы одну букву."));
        QCOMPARE(change(password, QStringLiteral("Новый-пароль-1")), QString());
        // After the change, the same session may make the call it was refused before.
        QCOMPARE(AnswerDoc(ws.getSetting(settingParams)).error(), QString());
        TWSInterface again;
        again.setURL(plain.url());
        // The first password stops working once it has been changed.
        QVERIFY(signIn(again, QStringLiteral("admin"), password).isEmpty());
        QVERIFY(!signIn(again, QStringLiteral("admin"), QStringLiteral("Новый-пароль-1")).isEmpty());
    }

    void oversizedRequest_isRefused()
    {
        // A separate server whose config caps the request size at 1 MB.
        ServerProcess small;
        QVERIFY(small.start({}, QStringLiteral("[server]\nmax_request_mb=1\n")));
        TWSInterface ws;
        ws.setURL(small.url());
        QVERIFY(!signIn(ws, QStringLiteral("admin"), small.password(QStringLiteral("admin"))).isEmpty());
        // 3 MB of one letter: a few kilobytes gzipped, refused after decompression.
        const QString huge = QStringLiteral("<params><user_id>1</user_id><X>%1</X></params>").arg(QString(3 << 20, QLatin1Char('A')));
        // The refusal arrives as an HTTP status that the client throws as ESOAPHTTPException, not
        // as an error inside an answer document.
        try {
            ws.saveUserSettings(huge);
            QFAIL("an oversized request was accepted");
        } catch (const ESOAPHTTPException &e) {
            QCOMPARE(e.statusCode(), 413);
        }
        // The server is still there.
        QCOMPARE(AnswerDoc(ws.initialize()).root().text().get(), "OK");
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerIntegration)
#include "test_server_integration.moc"
