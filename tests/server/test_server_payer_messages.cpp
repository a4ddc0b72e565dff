// velaris-server's operations between the inspectors and the payers, against a
// real server with demo data: the notification of a decision (one a
// declaration, within the caller's inspections), the formalized messages of
// each inspection, the register of taxpayers (the demo payers, their UNPs
// with valid check digits) and the messages to the payers' cabinets, read
// back from the outbox with the server's own --payer-messages.
#include "ServerProcess.h"
#include "storage/TaxpayerStore.h"

#include <QDate>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;

namespace {

// Prefix of the refusal expected when a view-only user tries a changing operation; the cases
// append the operation's name, as in kViewOnly + "addNotification".
const QString kViewOnly = QStringLiteral("Пользователю с правом только просмотра операция недоступна: ");
// Prefix of the refusal for a user who lacks the operation's right; like kViewOnly, the
// operation's name is appended by each case.
const QString kNoRight = QStringLiteral("Недостаточно прав для выполнения операции ");
// Compared whole, with nothing appended, when an inspector touches another inspection's formalized
// message.
const QString kOtherInspection = QStringLiteral("Нет доступа к данным другой инспекции");

// Builds the addNotification request; all three values go in one multi-argument arg() call, so a
// value holding "%2" is not substituted again. The values are not escaped, which lets the refusal
// cases pass malformed dates and types through as they stand.
QString notificationParams(const QString &id, const QString &date, const QString &type)
{
    return QStringLiteral("<registry_document><decl_id>%1</decl_id><notification_date>%2</notification_date>"
                          "<notification_type>%3</notification_type></registry_document>")
        .arg(id, date, type);
}

// Escapes &, <, > and quotes so free text sits inside an XML element; the server parses it back,
// so it sees and stores the text unescaped.
QString xmlText(const QString &text) { return text.toHtmlEscaped(); }

// One answer row: the attributes of one child element, keyed by name. operator[] goes through
// QHash::value, so an absent attribute reads as an empty string instead of failing the lookup.
struct Row {
    QHash<QString, QString> values;
    QString operator[](const char *name) const { return values.value(QLatin1String(name)); }
};

// The children of the answer's root, each with its attributes.
QList<Row> rowsOf(const QString &answer)
{
    // AnswerDoc parses the server's answer; root() is the element whose children are the rows.
    const AnswerDoc a(answer);
    QList<Row> out;
    for (pugi::xml_node n : a.root().children()) {
        // Text nodes, comments and elements without attributes are skipped, so only
        // attribute-bearing children count as rows and size() checks count just those.
        if (n.type() != pugi::node_element || !n.first_attribute())
            continue;
        Row r;
        for (pugi::xml_attribute at : n.attributes())
            r.values.insert(QString::fromUtf8(at.name()), QString::fromUtf8(at.value()));
        out.append(r);
    }
    return out;
}

} // namespace

// All slots share one server and one set of signed-in clients, and QtTest runs them in declaration
// order. State carries over: notifications stay recorded, and the formalized-message test deletes
// both of its messages so the later refusal test can expect an empty book.
class TestServerPayerMessages : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase with demo data; every slot talks to this same process and
    // database.
    ServerProcess server;
    // Signs users in lazily through as() and keeps each user's id in its ids map.
    SignedInClients clients{server};
    // Counts notification_refusals rows across data rows, so each row takes a declaration no
    // earlier row touched.
    int m_refusalCase = 0;
    // Alias of the clients' user-name-to-id map, filled only when a user signs in.
    QHash<QString, QString> &ids = clients.ids;

    // Returns the client interface of the named user, signing in on first use.
    TWSInterface &as(const char *user) { return clients.as(QLatin1String(user)); }
    // Goes through as() before reading the id, because ids holds a user only after sign-in;
    // reading it first would give an empty id.
    QString uid(const char *user)
    {
        clients.as(QLatin1String(user)); // signed in on first use
        return ids.value(QLatin1String(user));
    }
    // Wraps the user's id as the params argument that several operations take.
    QString userParams(const char *user) { return QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid(user)); }

    // Rows of a search of the user's declarations: ID, CODE_INSPECTION, P1_BUYER_INN, P1_02_BUYER_NAME.
    QList<QHash<QString, QString>> declarations(const char *user, const QString &region)
    {
        // Searches as the given user, so the rows are limited to what that user may see; region
        // narrows them to one inspection's code.
        const AnswerDoc a(as(user).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><REGION>%1</REGION></SEARCH>").arg(region),
            QStringLiteral("<user_id>%1</user_id>").arg(uid(user))));
        QList<QHash<QString, QString>> out;
        for (pugi::xml_node d : a.node("result").children("DECLARATION")) {
            QHash<QString, QString> row;
            // A field missing from a DECLARATION element reads as an empty string. The country
            // code is read as well, for demoPayer.
            for (const char *f : {"ID", "CODE_INSPECTION", "P1_BUYER_INN", "P1_02_BUYER_NAME", "P1_04_BUYER_COUNTRY_CODE"})
                row.insert(QLatin1String(f), QString::fromUtf8(d.child(f).text().get()));
            out.append(row);
        }
        return out;
    }

    // Rows of the formalized-message book as this user sees it, parsed by rowsOf.
    QList<Row> formalized(const char *user) { return rowsOf(as(user).returnFormalizedMessage(userParams(user))); }

    // Returns the server's error text, empty on success. code may be empty; then the server picks
    // the inspection, as the inspector2 case shows, where the message ends up under 501.
    QString addFormalized(const char *user, const QString &text, const QString &code)
    {
        return AnswerDoc(as(user).addFormalizedMessage(
                             QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><registry_document><message_Text>%1"
                                            "</message_Text><code_inspection>%2</code_inspection><user_id>%3</user_id>"
                                            "</registry_document>")
                                 .arg(xmlText(text), code, uid(user))))
            .error();
    }

    // Returns the error text, empty on success; id is inserted unescaped, as taken from an earlier
    // answer.
    QString deleteFormalized(const char *user, const QString &id)
    {
        return AnswerDoc(as(user).deleteFormalizedMessage(
                             QStringLiteral("<registry_document><id_message>%1</id_message></registry_document>").arg(id)))
            .error();
    }

    // Both the UNP and the text are escaped, so "%", "&" and line breaks reach the server as
    // written. info, when given, receives the answer's info_msg; the return value is the error
    // text.
    QString sendMessage(const char *user, const QString &unp, const QString &text, QString *info = nullptr)
    {
        const AnswerDoc a(as(user).sendMessage(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><registry_document>"
                                                              "<unp>%1</unp><message>%2</message></registry_document>")
                                                   .arg(xmlText(unp), xmlText(text))));
        if (info)
            *info = a.value("info_msg");
        return a.error();
    }

    // Always searches as the inspector. search is inner XML placed raw, so callers can combine
    // tags and pass patterns such as "%".
    QList<Row> register_(const QString &search)
    {
        return rowsOf(as("inspector").searchJurreestr(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><search>%1</search>").arg(search), userParams("inspector")));
    }

    // A Belarusian payer of a demo declaration of the inspection: UNP, name, inspection.
    QHash<QString, QString> demoPayer(const QString &region)
    {
        for (const auto &d : declarations("admin", region))
            if (d.value(QStringLiteral("P1_04_BUYER_COUNTRY_CODE")) == u"112")
                return d;
        return {};
    }

private slots:
    void initTestCase()
    {
        // --seed-demo fills the database with demo declarations and payers; on failure the
        // server's output is shown.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("300")}), qPrintable(server.output()));
    }

    void notificationTypes_listedWithCodeAndName()
    {
        // The classifier is expected to have exactly four types, coded 1 to 4 in that order, each
        // with a non-empty name.
        const QList<Row> types = rowsOf(as("inspector").getNotificationCl());
        QCOMPARE(types.size(), 4);
        for (int i = 0; i < types.size(); ++i) {
            QCOMPARE(types.at(i)["code"], QString::number(i + 1));
            QVERIFY(!types.at(i)["notification"].isEmpty());
        }
    }

    void notification_oncePerDeclaration()
    {
        // Takes the first declaration of 101; the refusal cases pick theirs from the other end of
        // the list, so they never collide with this one.
        const QString id = declarations("inspector", QStringLiteral("101")).value(0).value(QStringLiteral("ID"));
        QVERIFY(!id.isEmpty());
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Today's date in ISO form, the only form the server accepts, as the refusal cases show.
        const AnswerDoc first(as("inspector").addNotification(notificationParams(id, today, QStringLiteral("1"))));
        QVERIFY2(first.ok() && first.error().isEmpty(), qPrintable(first.error()));
        // The second, of another type and by another user, is refused: the payer was notified once.
        QCOMPARE(AnswerDoc(as("chief").addNotification(notificationParams(id, today, QStringLiteral("2")))).error(),
                 QStringLiteral("Для данного заявления уже установлен способ уведомления"));
    }

    void notification_refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("error");
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Month 13 does not exist, so the ISO-shaped string is still refused.
        QTest::newRow("bad date") << "inspector" << "101" << "2016-13-01" << "1" << "Неверная дата уведомления: 2016-13-01";
        // The day-first shown form is refused; only ISO dates are accepted.
        QTest::newRow("date as shown") << "inspector" << "101" << "01.07.2016" << "1" << "Неверная дата уведомления: 01.07.2016";
        QTest::newRow("tomorrow") << "inspector" << "101" << QDate::currentDate().addDays(1).toString(Qt::ISODate) << "1"
                                  << "Дата уведомления не может быть позже текущей даты";
        QTest::newRow("unknown type") << "inspector" << "101" << today << "9" << "Неизвестный тип уведомления: 9";
        QTest::newRow("no type") << "inspector" << "101" << today << "" << "Неизвестный тип уведомления: ";
        // Placeholder: the expected text holds the declaration's id, known only once the row has
        // picked it.
        QTest::newRow("other inspection") << "inspector" << "501" << today << "1" << "NOT FOUND";
        QTest::newRow("viewing only") << "viewer" << "101" << today << "1" << kViewOnly + "addNotification";
        // The region user lacks the right, unlike the chief, who is refused only for a repeat
        // notification.
        QTest::newRow("without right 2") << "region" << "101" << today << "1" << kNoRight + "addNotification";
    }
    void notification_refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, region);
        QFETCH(QString, date);
        QFETCH(QString, type);
        QFETCH(QString, error);
        // Listed as admin, who sees every inspection, so the 501 row also gets a declaration the
        // inspector may not touch.
        const QList<QHash<QString, QString>> list = declarations("admin", region);
        // A declaration of its own for each case, from the end of the list.
        QVERIFY(list.size() > m_refusalCase + 2);
        // The post-increment moves the next row one declaration nearer the front of the list.
        const QString id = list.at(list.size() - 1 - m_refusalCase++).value(QStringLiteral("ID"));
        if (error == u"NOT FOUND")
            error = QStringLiteral("Заявление с идентификатором %1 не найдено").arg(id);
        // qPrintable turns the fetched user name into the const char* that as() takes.
        QCOMPARE(AnswerDoc(as(qPrintable(user)).addNotification(notificationParams(id, date, type))).error(), error);
        // Nothing was recorded: the declaration's first notification is still to come.
        const AnswerDoc ok(as("chief").addNotification(notificationParams(id, QDate::currentDate().toString(Qt::ISODate), "1")));
        // The chief can reach only 101's declarations, so for the 501 row the result is not
        // checked.
        if (region == u"101") {
            QVERIFY2(ok.error().isEmpty(), qPrintable(ok.error()));
            // A second notification must now fail, which shows the chief's notification above was
            // really stored.
            QVERIFY(AnswerDoc(as("chief").addNotification(notificationParams(id, QDate::currentDate().toString(Qt::ISODate), "1")))
                        .error()
                        .startsWith(QStringLiteral("Для данного заявления")));
        }
    }

    void formalizedMessages_keptByInspection()
    {
        // Leading and trailing blanks should be trimmed. "<", "&" and "№" travel escaped and are
        // stored as plain text, which the next checks read back.
        QCOMPARE(addFormalized("inspector", QStringLiteral("  Представьте, пожалуйста, CMR <№ 5> & инвойс  "), QStringLiteral("101")),
                 QString());
        // Empty code: inspector2's message lands in 501, the inspection checked below.
        QCOMPARE(addFormalized("inspector2", QStringLiteral("Сообщение другой инспекции"), QString()), QString());

        const QList<Row> own = formalized("inspector");
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first()["message_text"], QStringLiteral("Представьте, пожалуйста, CMR <№ 5> & инвойс"));
        QCOMPARE(own.first()["code_inspection"], QStringLiteral("101"));
        QCOMPARE(own.first()["user_id"], uid("inspector"));
        // The creation date comes back in dd.MM.yyyy form, unlike the ISO dates the notifications
        // take.
        QCOMPARE(own.first()["creation_date"], QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QVERIFY(!own.first()["id"].isEmpty());
        // The chief of the same inspection shares the book; the region sees its districts'.
        QCOMPARE(formalized("chief").size(), 1);
        // The region user sees its districts' book: the one message of 101, none of them 501's.
        QCOMPARE(formalized("region").size(), 1);
        const QList<Row> other = formalized("inspector2");
        QCOMPARE(other.size(), 1);
        QCOMPARE(other.first()["code_inspection"], QStringLiteral("501"));
        // Admin sees both inspections' books, hence two messages.
        QCOMPARE(formalized("admin").size(), 2);

        // Another inspection's message is neither deleted nor added to.
        QCOMPARE(deleteFormalized("inspector2", own.first()["id"]), kOtherInspection);
        QCOMPARE(addFormalized("inspector", QStringLiteral("чужая"), QStringLiteral("501")), kOtherInspection);
        QCOMPARE(deleteFormalized("viewer", own.first()["id"]), kViewOnly + "deleteFormalizedMessage");
        // None of the three refusals above removed or added a message.
        QCOMPARE(formalized("inspector").size(), 1);

        QCOMPARE(deleteFormalized("inspector", own.first()["id"]), QString());
        QCOMPARE(formalized("inspector").size(), 0);
        // A repeat delete of the same id reports the message as not found.
        QCOMPARE(deleteFormalized("inspector", own.first()["id"]), QStringLiteral("Сообщение не найдено"));
        // Emptying 501's book too leaves no formalized messages for formalizedMessage_refusals,
        // which expects admin to see none.
        QCOMPARE(deleteFormalized("inspector2", other.first()["id"]), QString());
    }

    void formalizedMessage_refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "inspector" << "" << "Не введен текст сообщения";
        // Blanks, CR, LF and tab count as no text, so the text is trimmed before the emptiness
        // check.
        QTest::newRow("blanks") << "inspector" << "  \r\n\t " << "Не введен текст сообщения";
        // 2001 characters, one over the 2000 limit that the message names.
        QTest::newRow("too long") << "inspector" << QString(2001, u'я') << "Текст сообщения длиннее 2000 знаков";
        QTest::newRow("viewing only") << "viewer" << "текст" << kViewOnly + "addFormalizedMessage";
        // Admin may read every book (see the count of 2 above) but lacks the right to add.
        QTest::newRow("without right 2") << "admin" << "текст" << kNoRight + "addFormalizedMessage";
    }
    void formalizedMessage_refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The code is left empty so the server's own choice of inspection is used.
        QCOMPARE(addFormalized(qPrintable(user), text, QString()), error);
        // Nothing may be stored by a refused call; this relies on the previous test having deleted
        // both of its messages.
        QCOMPARE(formalized("admin").size(), 0);
    }

    void register_holdsTheDemoPayers()
    {
        // The payer comes from a 101 declaration, so its register row should name inspection 101.
        const QHash<QString, QString> payer = demoPayer(QStringLiteral("101"));
        const QString unp = payer.value(QStringLiteral("P1_BUYER_INN"));
        QVERIFY(!unp.isEmpty());
        QList<Row> rows = register_(QStringLiteral("<UNP>%1</UNP>").arg(unp));
        QCOMPARE(rows.size(), 1);
        // cunp, vnaimp, nmns, vpadres, country_code and status are the register's attribute names
        // for UNP, name, inspection, address, country and status.
        QCOMPARE(rows.first()["cunp"], unp);
        QCOMPARE(rows.first()["vnaimp"], payer.value(QStringLiteral("P1_02_BUYER_NAME")));
        QCOMPARE(rows.first()["nmns"], QStringLiteral("101"));
        QVERIFY(rows.first()["vpadres"].startsWith(QStringLiteral("г. ")));
        QCOMPARE(rows.first()["country_code"], QStringLiteral("112"));
        QCOMPARE(rows.first()["status"], QStringLiteral("1"));

        // By a part of the name in another letter case, and by inspection and region.
        const QString name = payer.value(QStringLiteral("P1_02_BUYER_NAME"));
        // Four characters after the first «, lower-cased so the search must ignore letter case. If
        // the name has no «, indexOf gives -1 and mid starts at 0, taking the name's first four
        // characters.
        const QString part = name.mid(name.indexOf(u'«') + 1, 4).toLower();
        rows = register_(QStringLiteral("<NAME>%1</NAME><REGION>101</REGION>").arg(part));
        QVERIFY(!rows.isEmpty());
        for (const Row &r : rows) {
            QVERIFY2(r["vnaimp"].toLower().contains(part), qPrintable(r["vnaimp"]));
            QCOMPARE(r["nmns"], QStringLiteral("101"));
        }
        // The same UNP limited to region 501 finds nothing, because the payer belongs to 101.
        QVERIFY(register_(QStringLiteral("<UNP>%1</UNP><REGION>501</REGION>").arg(unp)).isEmpty());
        QVERIFY(register_(QStringLiteral("<UNP>99999999_</UNP>")).isEmpty());

        // Every payer of the register has a UNP with a valid check digit.
        rows = register_(QStringLiteral("<UNP>%</UNP>"));
        // The demo data holds at least 40 payers, and each must carry a valid check digit.
        QVERIFY(rows.size() >= 40);
        for (const Row &r : rows)
            QVERIFY2(ValidBelarusianUnp(r["cunp"]), qPrintable(r["cunp"]));
    }

    void unpCheckDigit_data()
    {
        QTest::addColumn<QString>("unp");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << "100000007" << true;
        QTest::newRow("valid 2") << "190123455" << true;
        QTest::newRow("wrong check digit") << "190123456" << false;
        // A check-digit remainder of 10 makes the number invalid instead of giving a two-digit
        // check.
        QTest::newRow("remainder 10") << "100000010" << false;
        QTest::newRow("eight digits") << "10000000" << false;
        QTest::newRow("letter") << "1900A3455" << false;
    }
    void unpCheckDigit()
    {
        QFETCH(QString, unp);
        QFETCH(bool, valid);
        // The two BelarusianUnpWithCheckDigit checks below run once per data row; they do not
        // depend on the row.
        QCOMPARE(ValidBelarusianUnp(unp), valid);
        // The eighth digit moves on when the first eight have no check digit.
        QCOMPARE(BelarusianUnpWithCheckDigit(QStringLiteral("10000001")), QStringLiteral("100000022"));
        // The same eight digits as the "valid 2" row get that row's check digit 5.
        QCOMPARE(BelarusianUnpWithCheckDigit(QStringLiteral("19012345")), QStringLiteral("190123455"));
    }

    void message_queuedForThePayersCabinet()
    {
        // The payer comes from 501 while the sender is the 101 inspector; the row below still
        // records 101, the sender's inspection, not the payer's.
        const QHash<QString, QString> payer = demoPayer(QStringLiteral("501"));
        const QString unp = payer.value(QStringLiteral("P1_BUYER_INN"));
        QVERIFY(!unp.isEmpty());
        QString info;
        // The blanks around the text should be trimmed, and CRLF inside it arrives as a single LF,
        // since XML parsing normalizes line ends.
        QCOMPARE(sendMessage("inspector", unp, QStringLiteral("  Просим представить CMR & счёт\r\nдо 20.07.2016  "), &info), QString());
        QCOMPARE(info, QStringLiteral("Сообщение отправлено в личный кабинет плательщика %1 (УНП %2)")
                           .arg(payer.value(QStringLiteral("P1_02_BUYER_NAME")), unp));

        QString out;
        // runCommand runs the server binary with --payer-messages for one UNP and returns its exit
        // code; 0 means it listed the outbox.
        QCOMPARE(server.runCommand({QStringLiteral("--payer-messages"), unp}, &out), 0);
        // Only lines that start with digits and a tab are message rows; the command's other output
        // is dropped.
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^\\d+\\t")));
        QCOMPARE(lines.size(), 1);
        const QStringList f = lines.first().split(u'\t');
        // Five tab-separated fields: index 2 is the inspection, 3 the sender's id and 4 the text;
        // fields 0 and 1 are not checked here.
        QCOMPARE(f.size(), 5);
        QCOMPARE(f.at(2), QStringLiteral("101"));
        QCOMPARE(f.at(3), uid("inspector"));
        // The XML of the request carries a line break as one line feed.
        QCOMPARE(f.at(4), QStringLiteral("Просим представить CMR & счёт\\nдо 20.07.2016"));
    }

    void message_refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("unp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // A UNP of one blank counts as not given, so the UNP is trimmed first.
        QTest::newRow("no UNP") << "inspector" << " " << "текст" << "Не задан УНП плательщика";
        // "PAYER" is a placeholder for the real UNP of a 101 payer, set in message_refusals.
        QTest::newRow("blanks") << "inspector" << "PAYER" << " \r\n " << "Не введен текст сообщения";
        // 4001 characters, one over this operation's 4000 limit, which is twice that of formalized
        // messages.
        QTest::newRow("too long") << "inspector" << "PAYER" << QString(4001, u'ж') << "Текст сообщения длиннее 4000 знаков";
        // The UNP has a valid check digit but no register entry, so the refusal comes from the
        // register lookup, not the format check.
        QTest::newRow("not in the register") << "inspector" << "100000007"
                                             << "текст" << "Плательщик с УНП 100000007 не найден в реестре налогоплательщиков";
        // Here "%" is not a wildcard: it is looked up as a literal UNP and not found.
        QTest::newRow("wildcard") << "inspector" << "%" << "текст" << "Плательщик с УНП % не найден в реестре налогоплательщиков";
        QTest::newRow("viewing only") << "viewer" << "PAYER" << "текст" << kViewOnly + "sendMessage";
        QTest::newRow("without right 2") << "region" << "PAYER" << "текст" << kNoRight + "sendMessage";
    }
    void message_refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, unp);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // A 101 payer; message_queuedForThePayersCabinet wrote only to a 501 payer, so this outbox
        // must stay empty.
        const QString payer = demoPayer(QStringLiteral("101")).value(QStringLiteral("P1_BUYER_INN"));
        if (unp == u"PAYER")
            unp = payer;
        // qPrintable turns the fetched user name into the const char* that sendMessage takes.
        QCOMPARE(sendMessage(qPrintable(user), unp, text), error);
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--payer-messages"), payer}, &out), 0);
        // MultilineOption makes ^ match at each line start, so no message row may appear anywhere
        // in the output.
        QVERIFY2(!out.contains(QRegularExpression(QStringLiteral("^\\d+\\t"), QRegularExpression::MultilineOption)), qPrintable(out));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServerPayerMessages)
#include "test_server_payer_messages.moc"
