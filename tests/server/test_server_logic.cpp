// velaris-server's logic control against a real process: the rule table it
// publishes (getDocLogic), the same checks as the workstation's over the same
// file, and what only the server knows (a declaration stored already, a buyer
// kept by another inspection), marked critical; and its refusals.
#include "ServerProcess.h"

#include "declaration/DeclarationFormat.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"

#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

// With VELARIS_TEST_DATA unset, the result is "/" followed by the relative path.
QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

QString fileText(const QString &file)
{
    // A missing or unreadable file yields an empty string rather than a failure. The checks that
    // send it then see the server's answer to empty text.
    QFile f(dataPath(QStringLiteral("declarations/") + file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The text as the workstation sends it: its own label in front of the writer's output.
QString asSent(const QString &text)
{
    QString body = text;
    // An existing XML declaration is cut off just after its "?>". Text without one is kept whole.
    if (body.startsWith(u"<?xml"))
        body = body.mid(body.indexOf(u"?>") + 2);
    // Example: "<?xml version="1.0"?><a/>" becomes the windows-1251 declaration followed by
    // "<a/>". Only the label changes; the characters are not re-encoded.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + body;
}

// One logic-control message as the server's answer gives it. critical stays text ("1" or "0"), so
// local results are converted to that form before comparing.
struct Msg {
    QString tag, message, value, critical;
    // Needed by QCOMPARE on lists and by QList::contains; all four fields must match.
    bool operator==(const Msg &o) const
    {
        return tag == o.tag && message == o.message && value == o.value && critical == o.critical;
    }
};

QList<Msg> messagesOf(const AnswerDoc &a)
{
    QList<Msg> out;
    // Messages are read from logic_msg elements under logic_msgs, in order; a missing child
    // contributes an empty string.
    for (pugi::xml_node m : a.node("logic_msgs").children("logic_msg"))
        out.append({QString::fromUtf8(m.child("tag").text().get()), QString::fromUtf8(m.child("message").text().get()),
                    QString::fromUtf8(m.child("value").text().get()), QString::fromUtf8(m.child("is_critical").text().get())});
    return out;
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a differing message. QTest frees the returned string with delete[], hence
// qstrdup.
template <> char *toString(const Msg &m)
{
    return qstrdup(qPrintable(QStringLiteral("[%1|%2|%3|%4]").arg(m.tag, m.message, m.value, m.critical)));
}
} // namespace QTest

class TestServerLogic : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    // Declared after server and before ids, because members are built in declaration order.
    // clients needs the server, and ids refers into clients.
    SignedInClients clients{server};
    QHash<QString, QString> &ids = clients.ids;

    TWSInterface &as(const QString &user) { return clients.as(user); }

    // Sends the text to the server's logic control as the given signed-in user; docnum 1 is the
    // declaration kind.
    AnswerDoc check(const QString &user, const QString &text, int docnum = 1)
    {
        return AnswerDoc(as(user).logicControl(docnum, text));
    }

    // A declaration of the inspector's district as the service keeps it.
    QString storedDeclaration(QString *id)
    {
        // Takes the first DECLARATION the inspector's search returns and reports its ID through
        // id.
        const AnswerDoc found(as(QStringLiteral("inspector"))
                                  .searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE></SEARCH>"),
                                                     QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector")))));
        *id = QString::fromUtf8(found.node("DECLARATION").child("ID").text().get());
        // Loads that declaration's stored text by id; an empty document makes the caller's check
        // fail.
        const AnswerDoc loaded(as(QStringLiteral("inspector"))
                                   .loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>")
                                                          .arg(ids.value(QStringLiteral("inspector")), *id)));
        return loaded.value("document");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("1000")}), qPrintable(server.output())); }

    void rulesPublished()
    {
        // The reference rules are read from the server binary's directory.
        const QList<TLogicRule> shipped = check::LoadShippedRules(QFileInfo(QStringLiteral(VELARIS_SERVER_BIN)).path());
        const AnswerDoc a(as(QStringLiteral("inspector")).getDocLogic(1));
        QVERIFY(a.ok());
        QList<TLogicRule> published;
        // Each rule arrives as the attributes of an item element under the root.
        for (pugi::xml_node item : a.root().children("item")) {
            TLogicRule r;
            r.Section = QString::fromUtf8(item.attribute("Section").value());
            r.IF_Condition = QString::fromUtf8(item.attribute("IF_Condition").value());
            r.Check_Condition = QString::fromUtf8(item.attribute("Check_Condition").value());
            r.Message = QString::fromUtf8(item.attribute("Message").value());
            r.IsCritical = QLatin1String(item.attribute("IsCritical").value()) == QLatin1String("1");
            published << r;
        }
        // Equal counts plus more than 70 rules keep two empty tables from passing.
        QCOMPARE(published.size(), shipped.size());
        QVERIFY(published.size() > 70);
        // Rules are compared position by position, so the published order must match the shipped
        // order.
        for (qsizetype i = 0; i < shipped.size(); ++i) {
            QCOMPARE(published.at(i).Section, shipped.at(i).Section);
            QCOMPARE(published.at(i).IF_Condition, shipped.at(i).IF_Condition);
            QCOMPARE(published.at(i).Check_Condition, shipped.at(i).Check_Condition);
            QCOMPARE(published.at(i).Message, shipped.at(i).Message);
        }
        // Kind 2 has no rule table, and the server names the kind in its refusal.
        const AnswerDoc other(as(QStringLiteral("inspector")).getDocLogic(2));
        QCOMPARE(other.error(), QStringLiteral("Не найдены правила контроля документа вида 2"));
    }

    // The workstation's checks, run by the server over the same file, give the same messages.
    void sameChecksAsTheWorkstation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("faults") << "full.xml";
        QTest::newRow("passes") << "valid.xml";
    }

    void sameChecksAsTheWorkstation()
    {
        QFETCH(QString, file);
        // The descriptor, rules, reduced rates and currency units are loaded from the same shipped
        // files the server uses, so any difference comes from the checks themselves.
        TMemTable descriptor;
        decl::LoadShippedDescriptor(QFileInfo(QStringLiteral(VELARIS_SERVER_BIN)).path(), descriptor);
        TMnsObject root(descriptor, TTypeWork::twLocal);
        QString error;
        QVERIFY2(decl::OpenDeclarationFile(dataPath(QStringLiteral("declarations/") + file), root, &error), qPrintable(error));
        check::TCheckContext context;
        context.rules = check::LoadShippedRules(QFileInfo(QStringLiteral(VELARIS_SERVER_BIN)).path());
        context.reducedRates = check::LoadShippedReducedRates(QFileInfo(QStringLiteral(VELARIS_SERVER_BIN)).path());
        context.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };
        QList<check::TLogicMessage> local;
        check::RunLogicControl(root, context, local);
        QList<Msg> expected;
        for (const check::TLogicMessage &m : local)
            expected.append({m.tag, m.message, m.value, m.critical ? QStringLiteral("1") : QStringLiteral("0")});

        // The same file goes to the server, relabelled as the workstation would send it.
        const AnswerDoc a = check(QStringLiteral("inspector"), asSent(fileText(file)));
        QVERIFY(a.ok());
        QCOMPARE(a.error(), QString());
        QVERIFY(a.has("logic_msgs"));
        QCOMPARE(messagesOf(a), expected);
        // full.xml must raise at least one message and valid.xml none; this guards both rows
        // against passing vacuously.
        QCOMPARE(expected.isEmpty(), file == u"valid.xml");
    }

    // A stored declaration sent again without its id is a duplicate; with its id it is itself.
    void duplicateOfAStoredDeclaration()
    {
        QString id;
        const QString stored = storedDeclaration(&id);
        QVERIFY(!stored.isEmpty());
        // Sent without its id, the stored declaration matches itself in the database.
        QList<Msg> messages = messagesOf(check(QStringLiteral("inspector"), asSent(stored)));
        const QList<Msg> critical = [&] {
            QList<Msg> out;
            for (const Msg &m : messages)
                if (m.critical == u"1")
                    out << m;
            return out;
        }();
        // Exactly one critical message, on decl_num; other messages may be non-critical.
        QCOMPARE(critical.size(), 1);
        QCOMPARE(critical.first().tag, QStringLiteral("decl_num"));
        QVERIFY2(critical.first().message.startsWith(u"Заявление покупателя с УНП ")
                     && critical.first().message.endsWith(u" уже есть в базе данных"),
                 qPrintable(critical.first().message));

        QString withId = stored;
        // The id attribute is inserted right after the element name. This relies on the stored
        // text writing "<registry_document " with attributes following.
        withId.replace(QStringLiteral("<registry_document "), QStringLiteral("<registry_document id=\"%1\" ").arg(id));
        for (const Msg &m : messagesOf(check(QStringLiteral("inspector"), asSent(withId))))
            QCOMPARE(m.critical, QStringLiteral("0"));
    }

    // The same declaration checked in another district: its buyer is not kept there.
    void buyerOfAnotherInspection()
    {
        QString id;
        // The id is added first, so the only reason for a critical message is the buyer, not a
        // duplicate.
        QString stored = storedDeclaration(&id);
        stored.replace(QStringLiteral("<registry_document "), QStringLiteral("<registry_document id=\"%1\" ").arg(id));
        const QString buyer = QString::fromUtf8(AnswerDoc(stored).root().attribute("id_buyer").value());
        QVERIFY(!buyer.isEmpty());
        // inspector2 works in inspection 501, while the buyer is registered with 101.
        const QList<Msg> messages = messagesOf(check(QStringLiteral("inspector2"), asSent(stored)));
        const Msg expected{QStringLiteral("id_buyer"),
                           QStringLiteral("Покупатель с УНП %1 состоит на учете в инспекции 101, а не в инспекции пользователя 501").arg(buyer),
                           buyer, QStringLiteral("1")};
        // On failure only the number of messages is printed.
        QVERIFY2(messages.contains(expected), qPrintable(QString::number(messages.size())));
    }

    // The demo declarations (both kinds the inspector sees) pass the logic
    // control, apart from those saved with errors (status "0"), which carry a
    // fault it finds: what an inspector opens is what a save would have let in.
    void demoDeclarations_passTheLogicControl()
    {
        const QString user = QStringLiteral("inspector");
        int checked = 0, faulty = 0;
        QStringList failures;
        // Both declaration kinds the inspector can search are covered.
        for (const char *kind : {"1", "2"}) {
            const AnswerDoc found(as(user).searchDeclaration(
                QStringLiteral("<SEARCH><SRCH_TYPE>%1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE></SEARCH>").arg(QLatin1String(kind)),
                QStringLiteral("<user_id>%1</user_id>").arg(ids.value(user))));
            for (pugi::xml_node d : found.node("result").children("DECLARATION")) {
                const QString id = QString::fromUtf8(d.child("ID").text().get());
                const QString status = QString::fromUtf8(d.child("STATUS").text().get());
                const AnswerDoc loaded(as(user).loadFromDBById(
                    1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(user), id)));
                QString text = loaded.value("document");
                QVERIFY(!text.isEmpty());
                // With its id it is itself, not a duplicate of itself.
                if (!text.contains(QStringLiteral(" id=\"")))
                    text.replace(QStringLiteral("<registry_document "), QStringLiteral("<registry_document id=\"%1\" ").arg(id));
                const AnswerDoc a = check(user, asSent(text));
                QCOMPARE(a.error(), QString());
                const QList<Msg> messages = messagesOf(a);
                ++checked;
                // Declarations saved with errors are not counted as failures; they only need to
                // raise some message.
                if (status == u"0") {
                    faulty += messages.isEmpty() ? 0 : 1;
                    continue;
                }
                for (const Msg &m : messages)
                    failures << QStringLiteral("%1 (статус %2): %3").arg(id, status, m.message);
            }
        }
        // More than 40 declarations checked, no unexpected message, and at least one faulty
        // declaration actually caught.
        QVERIFY(checked > 40);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(faulty > 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("docnum");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Valid declaration text sent under kind 2, so the refusal comes from the kind alone.
        QTest::newRow("other document kind") << "inspector" << 2 << fileText(QStringLiteral("valid.xml"))
                                             << "Неверный вид документа: 2";
        QTest::newRow("not well-formed") << "inspector" << 1 << fileText(QStringLiteral("broken.xml")) << "Ошибка формата xml";
        QTest::newRow("no declaration") << "inspector" << 1 << "<other a=\"1\"/>" << "Документ не содержит заявления";
        // A user who may only view is refused by rights before the text is checked.
        QTest::newRow("viewing only") << "viewer" << 1 << fileText(QStringLiteral("valid.xml"))
                                      << "Недостаточно прав для выполнения операции logicControl";
    }

    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(int, docnum);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const AnswerDoc a = check(user, text, docnum);
        // Only the start of the error is fixed; details such as the XML parser's report may follow
        // it.
        QVERIFY2(a.error().startsWith(error), qPrintable(a.error()));
        // A refused check must return no messages at all.
        QVERIFY(!a.has("logic_msg"));
    }
};

QTEST_GUILESS_MAIN(TestServerLogic)
#include "test_server_logic.moc"
