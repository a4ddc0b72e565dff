// velaris-server's operations on one stored declaration and its exchange
// rates: making a declaration the working one of its district
// (modifyAcceptedDocument), the rate of a day (getExchangeRateByDate), and
// rates loaded from a CSV file (--import-rates), checked row by row; the
// decline document of a rejected declaration for its refusal notice (getSignMessage).
#include "ServerProcess.h"
#include "storage/RateImport.h"

#include <QProcess>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;

namespace {

// The values go in through one multi-argument arg() call, so a '%' inside a user id, code or date
// is not substituted again.
QString rateParams(const QString &uid, const QString &code, const QString &date)
{
    return QStringLiteral("<params><user_id>%1</user_id><currency_code>%2</currency_code><exchange_date>%3</exchange_date></params>")
        .arg(uid, code, date);
}

QString workParams(const QString &uid, const QString &id)
{
    return QStringLiteral("<params><user_id>%1</user_id><declaration_id>%2</declaration_id></params>").arg(uid, id);
}

// An empty reason gives an empty decl_reason element, which signMessage_givesTheDeclineDocument
// uses to ask for the latest decline document.
QString signMessageParams(const QString &id, const QString &reason)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><result><id_decl>%1</id_decl>"
                          "<decl_reason>%2</decl_reason></result>")
        .arg(id, reason);
}

} // namespace

// All cases share one server process, started once in initTestCase, and one set of signed-in
// clients. Statuses changed by one case stay changed for the cases after it.
class TestServerDeclarationOps : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    // Members are initialised in declaration order, so server has to stay above clients, which is
    // built from it.
    SignedInClients clients{server};
    // This reference binds to clients.ids, so it has to be declared after clients.
    QHash<QString, QString> &ids = clients.ids;

    TWSInterface &as(const QString &user) { return clients.as(user); }

    // Ids of the declarations of a status the user's search finds.
    QStringList idsOfStatus(const QString &user, const QString &status)
    {
        // In C++17 as(user) is evaluated before the call's arguments. The session is therefore
        // obtained before ids.value(user) is read for the user_id element.
        const AnswerDoc a(as(user).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><STATUS>%1</STATUS></SEARCH>").arg(status),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(user))));
        QStringList out;
        // A DECLARATION with no ID child gives an empty string, because pugixml's text().get()
        // returns "" for a missing node.
        for (pugi::xml_node d : a.node("result").children("DECLARATION"))
            out << QString::fromUtf8(d.child("ID").text().get());
        return out;
    }

    // The status is always read through the inspector's session with document kind 1, whoever made
    // the change.
    QString statusOf(const QString &id)
    {
        const AnswerDoc a(as(QStringLiteral("inspector"))
                              .loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>")
                                                     .arg(ids.value(QStringLiteral("inspector")), id)));
        return a.value("status");
    }

private Q_SLOTS:
    // If the server fails to start, its collected output becomes the failure message.
    void initTestCase() { QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("600")}), qPrintable(server.output())); }

    // Each row is a starting status, and every row expects the declaration to end with status 1.
    void workStatus_movesAnAcceptedDeclarationIntoReview_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("accepted") << "2";
        QTest::newRow("approved") << "4";
        QTest::newRow("rejected") << "16";
    }
    void workStatus_movesAnAcceptedDeclarationIntoReview()
    {
        QFETCH(QString, status);
        const QString user = QStringLiteral("inspector");
        const QStringList found = idsOfStatus(user, status);
        // The seeded demo data must contain at least one declaration of the row's status that the
        // inspector can find.
        QVERIFY(!found.isEmpty());
        const QString id = found.first();
        const AnswerDoc a(as(user).modifyAcceptedDocument(QStringLiteral("<search/>"), workParams(ids.value(user), id)));
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("declaration_id"), id);
        // statusOf reloads the stored declaration, so this checks what was saved, not just what
        // the answer reported.
        QCOMPARE(statusOf(id), QStringLiteral("1"));
        // In review already: refused, the status stays.
        const AnswerDoc again(as(user).modifyAcceptedDocument(QStringLiteral("<search/>"), workParams(ids.value(user), id)));
        QVERIFY(again.error().contains(QStringLiteral("нельзя сделать рабочим")));
        QCOMPARE(statusOf(id), QStringLiteral("1"));
    }

    // Who may not: a viewing-only user, a regional one without right 2, another district, a foreign user id, nonsense.
    void workStatus_refusals()
    {
        // value(1) takes the second match and returns an empty string when there are fewer than
        // two, which the next QVERIFY catches.
        const QString id = idsOfStatus(QStringLiteral("inspector"), QStringLiteral("4")).value(1);
        QVERIFY(!id.isEmpty());
        // The lambda returns only the error text, so each check below is a substring match on the
        // refusal message.
        auto refused = [&](const QString &user, const QString &uid, const QString &declarationId) {
            const AnswerDoc a(as(user).modifyAcceptedDocument(QStringLiteral("<search/>"), workParams(uid, declarationId)));
            return a.error();
        };
        QVERIFY(refused(QStringLiteral("viewer"), ids.value(QStringLiteral("viewer")), id).contains(QStringLiteral("только просмотра")));
        QVERIFY(refused(QStringLiteral("region"), ids.value(QStringLiteral("region")), id).contains(QStringLiteral("Недостаточно прав")));
        // inspector2 is refused with "not found" rather than a rights error, so the declaration is
        // not revealed to that user.
        QVERIFY(refused(QStringLiteral("inspector2"), ids.value(QStringLiteral("inspector2")), id).contains(QStringLiteral("не найдено")));
        // This is the inspector's own session, but it sends the viewer's user id in the
        // parameters.
        QVERIFY(refused(QStringLiteral("inspector"), ids.value(QStringLiteral("viewer")), id).contains(QStringLiteral("не совпадает")));
        // A non-numeric id is answered as "not found", not treated as a condition that matches
        // rows.
        QVERIFY(refused(QStringLiteral("inspector"), ids.value(QStringLiteral("inspector")), QStringLiteral("1 OR 1=1"))
                    .contains(QStringLiteral("не найдено")));
        // After all five refusals the declaration must still have status 4.
        QCOMPARE(statusOf(id), QStringLiteral("4"));
    }

    void exchangeRate_ofADay()
    {
        // The returned session is discarded; the call only makes sure the inspector is signed in
        // before the uid is read on the next line.
        as(QStringLiteral("inspector"));
        const QString uid = ids.value(QStringLiteral("inspector"));
        // The date is given as dd.MM.yyyy, and the answer for code 643 must report a count of 100
        // units.
        const AnswerDoc rouble(as(QStringLiteral("inspector")).getExchangeRateByDate(rateParams(uid, QStringLiteral("643"), QStringLiteral("05.07.2016"))));
        QCOMPARE(rouble.error(), QString());
        QVERIFY(rouble.value("rate").toDouble() > 0);
        QCOMPARE(rouble.value("count"), QStringLiteral("100"));
        // The ISO form yyyy-MM-dd is accepted too, and code 933 must come back with a rate of
        // exactly "1".
        const AnswerDoc own(as(QStringLiteral("inspector")).getExchangeRateByDate(rateParams(uid, QStringLiteral("933"), QStringLiteral("2016-07-05"))));
        QCOMPARE(own.value("rate"), QStringLiteral("1"));
        const AnswerDoc unknown(as(QStringLiteral("inspector")).getExchangeRateByDate(rateParams(uid, QStringLiteral("999"), QStringLiteral("05.07.2016"))));
        QVERIFY(unknown.error().startsWith(QStringLiteral("Не найден курс валюты 999")));
        // February 31 does not exist, so the date is refused instead of rolling over into March.
        const AnswerDoc badDate(as(QStringLiteral("inspector")).getExchangeRateByDate(rateParams(uid, QStringLiteral("840"), QStringLiteral("31.02.2016"))));
        QVERIFY(badDate.error().startsWith(QStringLiteral("Неверная дата курса")));
    }

    void importCsv_rowsChecked_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rates");
        // The header line yields no rate, and the trailing blank lines are ignored. The comma
        // decimal "2,0100" is accepted, and both date forms are read, giving 2 rates.
        QTest::newRow("header, semicolons, comma decimals")
            << "code;date;rate;units\n840;01.07.2016;2,0100;1\n643;2016-07-01;3.12;100\n\n" << "" << 2;
        // Commas can separate the fields, and a CRLF line ending is accepted.
        QTest::newRow("commas") << "978,01.07.2016,2.23,1\r\n" << "" << 1;
        // The expected rates count of 0 throughout shows that one bad row rejects the whole file.
        // The valid row 1 is not returned either.
        QTest::newRow("code not three digits") << "840;01.07.2016;2;1\nUSD;01.07.2016;2;1\n" << "Строка 2: код валюты \"USD\" не из трёх цифр" << 0;
        QTest::newRow("no such day") << "840;31.02.2016;2;1\n" << "Строка 1: неверная дата \"31.02.2016\"" << 0;
        QTest::newRow("rate zero") << "840;01.07.2016;0;1\n" << "Строка 1: неверный курс \"0\"" << 0;
        QTest::newRow("rate with letters") << "840;01.07.2016;2.5x;1\n" << "Строка 1: неверный курс \"2.5x\"" << 0;
        QTest::newRow("units zero") << "840;01.07.2016;2;0\n" << "Строка 1: неверное количество единиц валюты \"0\"" << 0;
        QTest::newRow("three fields") << "\n840;01.07.2016;2\n" << "Строка 2: ожидается четыре поля (код;дата;курс;единиц), найдено 3" << 0;
        // 01.07.2016 and 2016-07-01 are the same day, so the second row is a duplicate even though
        // its text differs. The error cites the date in dd.MM.yyyy form.
        QTest::newRow("a day twice") << "840;01.07.2016;2;1\n840;2016-07-01;2.1;1\n"
                                     << "Строка 2: курс валюты 840 на 01.07.2016 указан повторно" << 0;
        QTest::newRow("empty file") << "\n\n" << "В файле нет ни одного курса" << 0;
    }
    void importCsv_rowsChecked()
    {
        QFETCH(QString, csv);
        QFETCH(QString, error);
        QFETCH(int, rates);
        // parseRatesCsv is called directly on the bytes, so these rows run without the server.
        const RateImportResult r = parseRatesCsv(csv.toUtf8());
        QCOMPARE(r.error, error);
        QCOMPARE(int(r.rates.size()), rates);
    }

    // The whole path: a file refused for one bad row stores nothing; a good one
    // replaces the rate of its day, which the service then answers.
    void importRates_throughTheServer()
    {
        const QString uid = ids.value(QStringLiteral("inspector"));
        // The lambda re-reads the rate for 840 on 03.07.2016 through whichever inspector session
        // is current, so it keeps working after a restart.
        auto rate = [&] {
            return AnswerDoc(as(QStringLiteral("inspector")).getExchangeRateByDate(rateParams(uid, QStringLiteral("840"), QStringLiteral("03.07.2016"))))
                .value("rate");
        };
        const QString before = rate();
        QVERIFY(!before.isEmpty());
        // The temporary directory, and the rates.csv written into it, are removed when it goes out
        // of scope at the end of the test.
        QTemporaryDir dir;
        // The lambda writes the content over any earlier rates.csv and runs the server binary with
        // --import-rates. It returns that run's exit code and passes its stderr text back through
        // the pointer.
        auto import = [&](const QByteArray &content, QString *stderrText) {
            const QString path = dir.filePath(QStringLiteral("rates.csv"));
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(content);
            f.close();
            return server.runCommand({QStringLiteral("--import-rates"), path}, stderrText);
        };
        // The import runs with the server stopped, and each import is followed by a restart before
        // the rate is read again.
        server.stop();
        QString message;
        // Exit code 2 together with a line-2 error: the valid first row, 7.7777 for 03.07.2016,
        // must not reach storage, which is checked after the restart.
        QCOMPARE(import("840;03.07.2016;7.7777;1\n840;04.07.2016;-1;1\n", &message), 2);
        QVERIFY2(message.contains(QStringLiteral("Строка 2: неверный курс \"-1\"")), qPrintable(message));
        QVERIFY(server.restart());
        // The sessions from the stopped process are dropped, and as() signs the inspector in again
        // against the restarted server.
        clients.clear();
        as(QStringLiteral("inspector"));
        QCOMPARE(rate(), before);
        server.stop();
        // Exit code 0 means the file was accepted, and after the restart the rate must be the
        // imported 7.7777.
        QCOMPARE(import("840;03.07.2016;7.7777;1\n", &message), 0);
        QVERIFY(server.restart());
        clients.clear();
        as(QStringLiteral("inspector"));
        QCOMPARE(rate(), QStringLiteral("7.7777"));
        // This runs while the restarted server is up. A file that cannot be opened also exits with
        // code 2 and names the problem on stderr.
        QCOMPARE(server.runCommand({QStringLiteral("--import-rates"), dir.filePath(QStringLiteral("no-such.csv"))}, &message), 2);
        QVERIFY2(message.contains(QStringLiteral("не удалось открыть файл курсов")), qPrintable(message));
    }

    // The demo's rejected declarations keep their decline documents: asked
    // without a reason, the latest comes with the reason it was made for; asked
    // with that reason, the same; another reason, another inspection's user or
    // an unknown declaration get an error.
    void signMessage_givesTheDeclineDocument()
    {
        const QString user = QStringLiteral("inspector");
        // Declarations of status 17 and status 16 are both checked, as one list.
        QStringList rejected = idsOfStatus(user, QStringLiteral("17")) + idsOfStatus(user, QStringLiteral("16"));
        QVERIFY(!rejected.isEmpty());
        QSet<QString> reasons;
        for (const QString &id : std::as_const(rejected)) {
            const AnswerDoc any(as(user).getSignMessage(signMessageParams(id, QString())));
            // error_msg is used as the failure text, so a refusal shows why it happened.
            QVERIFY2(any.value("error_msg").isEmpty(), qPrintable(any.value("error_msg")));
            const pugi::xml_node doc = any.node("decline_document");
            QVERIFY(doc);
            QVERIFY(!QString::fromUtf8(doc.attribute("decline_date").value()).isEmpty());
            QVERIFY(!QString::fromUtf8(doc.attribute("decline_message").value()).isEmpty());
            const QString reason = any.value("decl_reason");
            // The reason that comes back must be one of "0", "1" or "2", and each one seen is
            // collected.
            QVERIFY(QStringList({"0", "1", "2"}).contains(reason));
            reasons.insert(reason);
            const AnswerDoc same(as(user).getSignMessage(signMessageParams(id, reason)));
            // Asking again with the returned reason must give the same document, compared by its
            // decl_num attribute.
            QCOMPARE(QString::fromUtf8(same.node("decline_document").attribute("decl_num").value()),
                     QString::fromUtf8(doc.attribute("decl_num").value()));
            // The other reason is "1" when the stored reason is "0" and "0" otherwise, so it
            // always differs from the stored one.
            const QString other = reason == u"0" ? QStringLiteral("1") : QStringLiteral("0");
            QVERIFY(!AnswerDoc(as(user).getSignMessage(signMessageParams(id, other))).value("error_msg").isEmpty());
        }
        // The demo data must contain at least one rejected declaration whose decline was made for
        // reason 2.
        QVERIFY(reasons.contains(QStringLiteral("2")));
        // Another district's inspector does not reach them.
        const AnswerDoc foreign(as(QStringLiteral("inspector2")).getSignMessage(signMessageParams(rejected.first(), QString())));
        QVERIFY(!foreign.value("error_msg").isEmpty());
        QVERIFY(!foreign.node("decline_document"));
        // A declaration that was never rejected has no decline document.
        const QString accepted = idsOfStatus(user, QStringLiteral("2")).value(0);
        QVERIFY(!accepted.isEmpty());
        QVERIFY(!AnswerDoc(as(user).getSignMessage(signMessageParams(accepted, QString()))).value("error_msg").isEmpty());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end of that file;
// the main runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestServerDeclarationOps)
#include "test_server_declaration_ops.moc"
