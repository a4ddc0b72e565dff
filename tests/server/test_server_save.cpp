// Saving declarations in velaris-server: saveDeclaration against a real
// server process (a new declaration's id and mark, its search row and goods
// rows, the document as sent, the checks and save_with_errors, critical
// messages, optimistic locking, who may save what, marks under concurrent
// saves), changeDeclaration, and the save's transaction in the storage layer.
#include "DeclDocument.h"
#include "ServerProcess.h"
#include "storage/Db.h"
#include "storage/DeclSave.h"

#include <QtTest>
#include <sstream>
#include <thread>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;

namespace {

// Raw output with no declaration makes two documents compare equal as text only when their
// attributes are in the same order with the same values.
QString xmlText(const pugi::xml_document &doc)
{
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

// pugixml's parse result converts to false when parsing fails, which QVERIFY in the callers
// reports.
bool parse(pugi::xml_document &doc, const QString &text)
{
    const QByteArray b = text.toUtf8();
    return bool(doc.load_buffer(b.constData(), size_t(b.size()), pugi::parse_default, pugi::encoding_utf8));
}

// The server's marks of a stored document, set to what the test expects.
void setAttr(pugi::xml_node n, const char *name, const QString &value)
{
    // An empty value removes the attribute; removing one that is missing is a no-op. An existing
    // attribute keeps its position, and a new one is appended last, which matters for the text
    // comparisons.
    pugi::xml_attribute a = n.attribute(name);
    if (value.isEmpty()) {
        n.remove_attribute(a);
        return;
    }
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

// A declaration's text as the workstation sends it: labelled windows-1251, written "name = value".
QString asSent(const pugi::xml_document &doc)
{
    // pugixml writes a quote inside a value as &quot;, so =" occurs only between an attribute name
    // and its value, and only those places get the spaces.
    QString body = xmlText(doc);
    body.replace(QStringLiteral("=\""), QStringLiteral(" = \""));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + body;
}

} // namespace

class TestServerSave : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    // initTestCase calls as for each user before reading ids, so ids is filled through these
    // clients.
    SignedInClients clients{server};
    QHash<QString, QString> &ids = clients.ids;
    // Declaration ids already handed out by firstOfStatus, so that no two cases change the same
    // stored declaration.
    QSet<QString> used;
    QString m_template; // the document of a demo declaration in review
    // Each freshNumber call increments this, so declaration numbers are unique within one test
    // run.
    int m_lastNumber = 900000; // above the numbers of the demo declarations

    TWSInterface &as(const QString &user) { return clients.as(user); }

    // The inspection code the workstation sends: the user's own unless given.
    QString saveParams(const QString &user, bool withErrors, const QString &version = {}, QString code = {})
    {
        // The default is the user's own code: 501 for inspector2, 100 for region, and 101 for
        // everyone else.
        if (code.isEmpty())
            code = user == u"inspector2" ? QStringLiteral("501") : user == u"region" ? QStringLiteral("100") : QStringLiteral("101");
        QString p = QStringLiteral("<operation><user_id>%1</user_id><save_with_errors>%2</save_with_errors>"
                                   "<code_inspection>%3</code_inspection>")
                        .arg(ids.value(user), withErrors ? QStringLiteral("1") : QStringLiteral("0"), code);
        // row_version is sent only when a stored declaration is saved again. A stale value is
        // refused, as secondSaveOfOneVersion_isRefused shows.
        if (!version.isEmpty())
            p += QStringLiteral("<row_version>%1</row_version>").arg(version);
        return p + QStringLiteral("</operation>");
    }

    QString save(const QString &user, const QString &doc, bool withErrors = false, const QString &version = {})
    {
        as(user);
        return as(user).saveDeclaration(1, doc, saveParams(user, withErrors, version));
    }

    QString loadParams(const QString &user, const QString &id)
    {
        return QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(user), id);
    }

    struct Stored {
        QString error, document, status, version;
    };
    Stored load(const QString &id, const QString &user = QStringLiteral("inspector"))
    {
        as(user);
        const AnswerDoc a(as(user).loadFromDBById(1, loadParams(user, id)));
        return {a.error(), a.value("document"), a.value("status"), a.value("row_version")};
    }

    // The search row of one declaration, name -> value.
    QHash<QString, QString> row(const QString &id)
    {
        // The declaration is searched by its ID, and each child of the DECLARATION element is
        // copied as name to text. An id that is not found gives an empty hash.
        const AnswerDoc a(as(QStringLiteral("inspector"))
                              .searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><ID>%1</ID></SEARCH>").arg(id),
                                                 QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector")))));
        QHash<QString, QString> out;
        for (pugi::xml_node f : a.node("DECLARATION").children())
            out.insert(QString::fromUtf8(f.name()), QString::fromUtf8(f.text().get()));
        return out;
    }

    QString firstOfStatus(const QString &status)
    {
        // Returns the first id of that status not yet in used and marks it used. It returns an
        // empty string once every found declaration has been taken.
        const AnswerDoc a(as(QStringLiteral("inspector"))
                              .searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><STATUS>%1</STATUS></SEARCH>").arg(status),
                                                 QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector")))));
        for (pugi::xml_node d : a.node("result").children("DECLARATION")) {
            const QString id = QString::fromUtf8(d.child("ID").text().get());
            if (!used.contains(id)) {
                used.insert(id);
                return id;
            }
        }
        return {};
    }

    // A number no declaration of the buyer has: a copy that kept the stored
    // one's number and date would be the same declaration stored twice.
    QString freshNumber() { return QString::number(++m_lastNumber); }

    // A demo declaration's document made a new one: no id, status or marks,
    // a number of its own.
    void newDocument(pugi::xml_document &doc)
    {
        // QVERIFY here returns only from this function. Callers therefore check
        // QTest::currentTestFailed before using doc.
        QVERIFY(parse(doc, m_template));
        for (const char *name : {"id", "status", "mark_num", "mark_date"})
            setAttr(doc.document_element(), name, {});
        // The buyer name has a quote, an ampersand and angle brackets, so the round trip through
        // XML escaping is checked against the search row.
        setAttr(doc.document_element(), "name_buyer", QStringLiteral("ООО \"Ромашка & Ко\" <новое>"));
        setAttr(doc.document_element(), "decl_num", freshNumber());
    }

    // A declaration saved anew for a case of its own: its id.
    QString created()
    {
        // Returns an empty string when the save answers with an error, so a later load of that id
        // fails in the caller.
        pugi::xml_document doc;
        newDocument(doc);
        const AnswerDoc a(save(QStringLiteral("inspector"), asSent(doc)));
        return a.error().isEmpty() ? a.value("id") : QString();
    }

    // RESULT_TYPE 2 answers with a count value instead of rows. A missing count reads as 0.
    int count(const QString &criteria, const QString &user = QStringLiteral("inspector"))
    {
        const AnswerDoc a(as(user).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>2</RESULT_TYPE>%1</SEARCH>").arg(criteria),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(user))));
        return a.value("count").toInt();
    }

private slots:
    void initTestCase()
    {
        // 400 demo declarations give firstOfStatus enough unused ones for every case.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("400")}), qPrintable(server.output()));
        for (const char *user : {"inspector", "chief", "viewer", "inspector2", "region"}) {
            as(QLatin1String(user));
            QVERIFY(!ids.value(QLatin1String(user)).isEmpty());
        }
        // A status 1 declaration with goods becomes the template. Every new document in the suite
        // is cut from it.
        const QString id = firstOfStatus(QStringLiteral("1"));
        QVERIFY(!id.isEmpty());
        m_template = load(id).document;
        QVERIFY(m_template.contains(QStringLiteral("<commodity")));
        // The demo declaration passes the logic control: a new one made of it
        // is saved without messages.
        pugi::xml_document doc;
        newDocument(doc);
        const AnswerDoc a(save(QStringLiteral("inspector"), asSent(doc)));
        // If the template already raised logic messages, every case built on it would be testing
        // against them. The first message is shown.
        QVERIFY2(!a.has("logic_msgs"), qPrintable(a.node("logic_msgs").child("logic_msg").child("message").text().get()));
    }

    // A new declaration: its id and the next mark of the inspection, dated
    // today, in review; stored as sent apart from the server's marks, with
    // its search row and goods taken from the document.
    void newDeclaration_isRegisteredAndStoredAsSent()
    {
        pugi::xml_document doc;
        newDocument(doc);
        // newDocument's failed QVERIFY does not return from this case, so the case stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        const AnswerDoc a(save(QStringLiteral("inspector"), asSent(doc)));
        QCOMPARE(a.error(), QString());
        QVERIFY(!a.has("logic_msgs"));
        const QString id = a.value("id");
        QVERIFY(id.toLongLong() > 0);
        QCOMPARE(a.value("status"), QStringLiteral("1"));
        QCOMPARE(a.value("mark_date"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        // The new mark must be seven characters long.
        QCOMPARE(a.value("mark_num").size(), 7);
        // A new declaration starts at row_version 1, and each accepted save or change raises it by
        // one.
        QCOMPARE(a.value("row_version"), QStringLiteral("1"));

        const Stored s = load(id);
        QCOMPARE(s.status, QStringLiteral("1"));
        QCOMPARE(s.version, QStringLiteral("1"));
        // The sent document is changed into what the server should store: its id, the status, the
        // user's inspection, present_type 1 and the marks. The mark date is ISO inside the
        // document but dd.MM.yyyy in the answer.
        pugi::xml_node root = doc.document_element();
        setAttr(root, "id", id);
        setAttr(root, "status", QStringLiteral("1"));
        setAttr(root, "code_inspection", QStringLiteral("101"));
        setAttr(root, "present_type", QStringLiteral("1"));
        setAttr(root, "mark_num", a.value("mark_num"));
        setAttr(root, "mark_date", QDate::currentDate().toString(Qt::ISODate));
        pugi::xml_document stored;
        QVERIFY(parse(stored, s.document));
        // Comparing the text of both re-serialised documents shows the server kept the document as
        // sent, apart from the attributes set above.
        QCOMPARE(xmlText(stored), xmlText(doc));

        const auto r = row(id);
        QCOMPARE(r.value(QStringLiteral("P2_REG_NUM")), a.value("mark_num"));
        QCOMPARE(r.value(QStringLiteral("P1_BUYER_INN")), QString::fromUtf8(root.attribute("id_buyer").value()));
        QCOMPARE(r.value(QStringLiteral("P1_02_BUYER_NAME")), QStringLiteral("ООО \"Ромашка & Ко\" <новое>"));
        QCOMPARE(r.value(QStringLiteral("PRESENT_TYPE")), QStringLiteral("1"));
        // ITEMS_COUNT must equal the number of commodity elements in the document.
        int goods = 0;
        for (pugi::xml_node c = root.child("commodity"); c; c = c.next_sibling("commodity"))
            ++goods;
        QCOMPARE(r.value(QStringLiteral("ITEMS_COUNT")).toInt(), goods);
        QVERIFY(r.value(QStringLiteral("P2_NDS_TOTAL_SUM")).toDouble() > 0);
        // Its goods are found by their code.
        const QString tnved = QString::fromUtf8(root.child("commodity").attribute("tnved").value());
        // The goods rows are searchable: the declaration's id together with its first item's tnved
        // code must match exactly one declaration.
        QVERIFY(count(QStringLiteral("<ID>%1</ID><C03_ARTICLE_CODE>%2</C03_ARTICLE_CODE>").arg(id, tnved)) == 1);
    }

    // The checks, the store's and the logic control's: messages come back
    // and nothing is kept unless the user agreed (save_with_errors "1"); then
    // the declaration waits in status "0". A critical message (the store's,
    // or what only the server knows) refuses the save either way.
    void messages_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("critical");
        // Rows with critical false can be stored after agreement. Rows with critical true are
        // refused even then.
        QTest::newRow("no goods") << "no goods" << "inspector" << "Товары : отсутствуют сведения" << false;
        QTest::newRow("an item without transport documents") << "no transport documents" << "inspector"
                                                             << "Товары Строка 1: Не заполнены ТТД" << false;
        QTest::newRow("no date") << "no date" << "inspector" << "Не заполнена дата заявления" << true;
        QTest::newRow("a sum that is no number") << "bad sum" << "inspector" << "Товары Строка 1: Неверное число: Сумма НДС" << true;
        QTest::newRow("stored already") << "duplicate" << "inspector" << "уже есть в базе данных" << true;
        // inspector2 belongs to 501 but saves the unchanged template, whose buyer belongs to 101.
        QTest::newRow("buyer of another inspection") << "new" << "inspector2" << "а не в инспекции пользователя 501" << true;
    }
    void messages()
    {
        QFETCH(QString, what);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QFETCH(bool, critical);
        pugi::xml_document doc;
        newDocument(doc);
        if (QTest::currentTestFailed())
            return;
        pugi::xml_node root = doc.document_element();
        if (what == u"no goods") {
            // The loop removes every commodity element, not just the first.
            while (root.child("commodity"))
                root.remove_child(root.child("commodity"));
        } else if (what == u"no transport documents") {
            while (root.child("commodity").child("transdocs"))
                root.child("commodity").remove_child(root.child("commodity").child("transdocs"));
        } else if (what == u"no date") {
            setAttr(root, "decl_date", {});
        } else if (what == u"bad sum") {
            // "12,3,4" has two separators, so no reading makes it a number.
            setAttr(root.child("commodity"), "nds_sum", QStringLiteral("12,3,4"));
        } else if (what == u"duplicate") {
            // The first save stores the document. The identical second save below then hits the
            // stored-already check.
            const AnswerDoc first(save(QStringLiteral("inspector"), asSent(doc)));
            QCOMPARE(first.error(), QString());
            QVERIFY(first.has("id"));
        }
        const QString byNumber =
            QStringLiteral("<DOCUMENT_NUMBER>%1</DOCUMENT_NUMBER>").arg(QString::fromUtf8(root.attribute("decl_num").value()));
        // The count is taken as the saving user, because inspector2 may not see 101's
        // declarations.
        const int before = count(byNumber, user);

        const AnswerDoc asked(save(user, asSent(doc)));
        QCOMPARE(asked.error(), QString());
        // With messages and no agreement, the answer carries them instead of an id.
        QVERIFY(!asked.has("id"));
        QStringList texts;
        bool flagged = false;
        for (pugi::xml_node m : asked.node("logic_msgs").children("logic_msg")) {
            texts << QString::fromUtf8(m.child("message").text().get());
            flagged = flagged || QString::fromUtf8(m.child("is_critical").text().get()) == u"1";
        }
        // Messages are matched by substring, because some carry more text around the expected
        // part.
        QVERIFY2(std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.contains(expected); }),
                 qPrintable(texts.join(u'\n')));
        QCOMPARE(texts.count(expected), texts.contains(expected) ? 1 : 0); // told once, also when two checks find it
        QCOMPARE(flagged, critical);
        // Nothing was stored: the count by number is unchanged.
        QCOMPARE(count(byNumber, user), before);

        // The same document is sent again with save_with_errors 1.
        const AnswerDoc agreed(save(user, asSent(doc), true));
        if (critical) {
            // The line break as an answer's text carries it (XML reads "\r\n" as "\n").
            QCOMPARE(agreed.error(), QStringLiteral("Заявление имеет ошибки, при наличии которых сохранение \nв базу невозможно."));
            QCOMPARE(count(byNumber, user), before);
            return;
        }
        QCOMPARE(agreed.error(), QString());
        QCOMPARE(agreed.value("status"), QStringLiteral("0"));
        // Non-critical rows are all inspector's, so counting as the default user is the same as
        // counting as the row's user.
        QCOMPARE(count(byNumber), before + 1);
        QCOMPARE(load(agreed.value("id")).status, QStringLiteral("0"));
        // A declaration saved with errors is found by HAS_ERRORS 1.
        QCOMPARE(count(byNumber + QStringLiteral("<HAS_ERRORS>1</HAS_ERRORS>")), 1);
        // Mended and saved again, it goes into review and its mark stays.
        const Stored s = load(agreed.value("id"));
        // The stored document keeps its id and marks. Its goods are replaced with the template's
        // valid ones and saved at the loaded version.
        pugi::xml_document again;
        QVERIFY(parse(again, s.document));
        pugi::xml_document goods;
        newDocument(goods);
        while (again.document_element().child("commodity"))
            again.document_element().remove_child(again.document_element().child("commodity"));
        for (pugi::xml_node c = goods.document_element().child("commodity"); c; c = c.next_sibling("commodity"))
            again.document_element().append_copy(c);
        const AnswerDoc mended(save(QStringLiteral("inspector"), asSent(again), false, s.version));
        QCOMPARE(mended.error(), QString());
        QCOMPARE(mended.value("status"), QStringLiteral("1"));
        // The mark given at the first save stays, and HAS_ERRORS then matches nothing.
        QCOMPARE(mended.value("mark_num"), agreed.value("mark_num"));
        QCOMPARE(count(byNumber + QStringLiteral("<HAS_ERRORS>1</HAS_ERRORS>")), 0);
    }

    // Two inspectors saving one declaration read at the same version: the
    // second is refused and the first one's document stays.
    void secondSaveOfOneVersion_isRefused()
    {
        // A new declaration is used so that the two saves do not touch a shared demo one.
        const QString id = created();
        const Stored before = load(id);
        QVERIFY(!before.version.isEmpty());
        pugi::xml_document first, second;
        QVERIFY(parse(first, before.document));
        QVERIFY(parse(second, before.document));
        setAttr(first.document_element(), "id", id);
        setAttr(second.document_element(), "id", id);
        setAttr(first.document_element(), "address_buyer", QStringLiteral("первый"));
        setAttr(second.document_element(), "address_buyer", QStringLiteral("второй"));
        const AnswerDoc one(save(QStringLiteral("inspector"), asSent(first), false, before.version));
        QCOMPARE(one.error(), QString());
        // The first save at the read version succeeds and raises the version by one.
        QCOMPARE(one.value("row_version").toLongLong(), before.version.toLongLong() + 1);
        QCOMPARE(one.value("id"), id);
        // chief sends the same, now stale, version and must be refused, leaving the first save's
        // address stored.
        const AnswerDoc two(save(QStringLiteral("chief"), asSent(second), false, before.version));
        QCOMPARE(two.error(), QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."));
        pugi::xml_document stored;
        QVERIFY(parse(stored, load(id).document));
        QCOMPARE(QString::fromUtf8(stored.document_element().attribute("address_buyer").value()), QStringLiteral("первый"));
        // With the version it holds now, the second one's save goes through.
        const AnswerDoc retry(save(QStringLiteral("chief"), asSent(second), false, one.value("row_version")));
        QCOMPARE(retry.error(), QString());
    }

    // Who may save what: the status table, another inspection's declaration,
    // a viewing-only user, a level without saving, a foreign user id, junk.
    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // A status 2 declaration saved by inspector would go back to status 1, which the status
        // table does not allow.
        QTest::newRow("accepted declaration") << "inspector" << "2" << "" << "не может быть изменён на 1";
        // inspector2 of 501 saving a 101 declaration is told it does not exist.
        QTest::newRow("another inspection") << "inspector2" << "1" << "" << "не найдено";
        QTest::newRow("viewing only") << "viewer" << "1" << "" << "только просмотра";
        QTest::newRow("regional level") << "region" << "1" << "" << "Недостаточно прав";
        // An id that is not a number is refused as an invalid identifier.
        QTest::newRow("id that is none") << "inspector" << "1" << "1 OR 1=1" << "Неверный идентификатор заявления";
    }
    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, status);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // Status 1 rows get a freshly created declaration. Other statuses take an unused demo one.
        const QString stored = status == u"1" ? created() : firstOfStatus(status);
        const Stored before = load(stored);
        pugi::xml_document doc;
        QVERIFY(parse(doc, before.document));
        setAttr(doc.document_element(), "id", id.isEmpty() ? stored : id);
        as(user);
        const QString code = user == u"inspector2" ? QStringLiteral("501") : user == u"region" ? QStringLiteral("100") : QStringLiteral("101");
        const AnswerDoc a(as(user).saveDeclaration(1, asSent(doc), saveParams(user, false, {}, code)));
        QVERIFY2(a.error().contains(expected), qPrintable(a.error()));
        // An unchanged row_version shows the refused save wrote nothing.
        QCOMPARE(load(stored).version, before.version);
        // A user id other than the session's is refused before anything else.
        const AnswerDoc foreign(as(QStringLiteral("inspector")).saveDeclaration(
            1, asSent(doc), saveParams(QStringLiteral("viewer"), false, {}, QStringLiteral("101"))));
        QVERIFY(foreign.error().contains(QStringLiteral("не совпадает")));
    }

    void notADeclaration_isRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The document is cut off before its tag ends.
        QTest::newRow("not XML") << "<registry_document decl_num=\"1\"" << "не является документом XML";
        QTest::newRow("another root") << "<search/>" << "нет элемента registry_document";
        // 300 opening tags that are never closed.
        QTest::newRow("nested too deep") << QString(QStringLiteral("<a>")).repeated(300) << "Заявление не принято";
    }
    void notADeclaration_isRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const AnswerDoc a(save(QStringLiteral("inspector"), text));
        QVERIFY2(a.error().contains(expected), qPrintable(a.error()));
    }

    // Marks handed out by concurrent saves of new declarations (and of stored
    // ones saved for the first time) are all different, and all follow the
    // marks the inspection had.
    void marks_neverRepeatUnderConcurrentSaves()
    {
        pugi::xml_document doc;
        newDocument(doc);
        if (QTest::currentTestFailed())
            return;
        // 4 clients with 12 saves each give 48 marks to check.
        constexpr int kClients = 4, kSaves = 12;
        // Each save a declaration of its own number: one number saved twice is a duplicate.
        std::vector<QStringList> texts(kClients);
        // All 48 documents are prepared on this thread, because freshNumber changes a plain member
        // and the worker threads must not call it.
        for (int c = 0; c < kClients; ++c)
            for (int i = 0; i < kSaves; ++i) {
                setAttr(doc.document_element(), "decl_num", freshNumber());
                texts[size_t(c)] << asSent(doc);
            }
        // The highest existing mark, compared as strings. This orders by number only if all marks
        // are zero-padded to the same width.
        const QString highest = [&] {
            const AnswerDoc a(as(QStringLiteral("inspector")).searchDeclaration(
                QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><P2_REG_NUM_FROM>0000001</P2_REG_NUM_FROM></SEARCH>"),
                QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector")))));
            QString h;
            for (pugi::xml_node d : a.node("result").children("DECLARATION"))
                h = qMax(h, QString::fromUtf8(d.child("P2_REG_NUM").text().get()));
            return h;
        }();
        // Each thread gets its own signed-in client, opened here before the threads start,
        // alternating inspector and chief.
        std::vector<std::unique_ptr<TWSInterface>> ws;
        QStringList uids;
        for (int c = 0; c < kClients; ++c) {
            ws.push_back(std::make_unique<TWSInterface>());
            ws.back()->setURL(server.url());
            const QString user = c % 2 ? QStringLiteral("chief") : QStringLiteral("inspector");
            uids << signIn(*ws.back(), user, server.password(user));
            QVERIFY(!uids.last().isEmpty());
        }
        // Each thread writes only its own element of these vectors, so no locking is needed before
        // the joins.
        std::vector<QStringList> marks(kClients), errors(kClients);
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, c] {
                const QString params = QStringLiteral("<operation><user_id>%1</user_id><save_with_errors>0</save_with_errors>"
                                                      "<code_inspection>101</code_inspection></operation>").arg(uids.at(c));
                for (int i = 0; i < kSaves; ++i) {
                    // An exception is recorded as an error of that thread, so the checks below
                    // report it instead of it ending the process.
                    try {
                        const AnswerDoc a(ws[size_t(c)]->saveDeclaration(1, texts[size_t(c)].at(i), params));
                        if (!a.error().isEmpty())
                            errors[size_t(c)] << a.error();
                        else
                            marks[size_t(c)] << a.value("mark_num");
                    } catch (const std::exception &e) {
                        errors[size_t(c)] << QString::fromUtf8(e.what());
                    }
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        QStringList all;
        for (int c = 0; c < kClients; ++c) {
            QVERIFY2(errors[size_t(c)].isEmpty(), qPrintable(errors[size_t(c)].join(u'\n')));
            all << marks[size_t(c)];
        }
        // Every one of the 48 saves returned a mark.
        QCOMPARE(all.size(), kClients * kSaves);
        const QSet<QString> distinct(all.begin(), all.end());
        // Duplicate marks would make the set smaller than the list.
        QCOMPARE(distinct.size(), all.size());
        std::sort(all.begin(), all.end());
        // After sorting, the lowest new mark must be above the highest mark found before the
        // threads started.
        QVERIFY2(all.first() > highest, qPrintable(all.first() + QStringLiteral(" after ") + highest));
        // No number skipped either: every save took the next one.
        QCOMPARE(all.last().toLongLong() - all.first().toLongLong() + 1, qint64(all.size()));
    }

    // changeDeclaration: the source marks into the document, the file id into
    // the search row, a status along the table; nothing else.
    void change_setsTheValuesKeptApart()
    {
        const QString id = created();
        const Stored before = load(id);
        const QString params = QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector")));
        const AnswerDoc a(as(QStringLiteral("inspector")).changeDeclaration(
            QStringLiteral("<DECLARATION><ID>%1</ID><SOURCE_MARK_NUM>0000777</SOURCE_MARK_NUM><SOURCE_MARK_DATE>05.03.2021</SOURCE_MARK_DATE>"
                           "<SOURCE_ID>42</SOURCE_ID><ID_IN_FILE>9001</ID_IN_FILE><ROW_VERSION>%2</ROW_VERSION></DECLARATION>").arg(id, before.version),
            params));
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("row_version").toLongLong(), before.version.toLongLong() + 1);
        pugi::xml_document stored;
        QVERIFY(parse(stored, load(id).document));
        const pugi::xml_node root = stored.document_element();
        QCOMPARE(QString::fromUtf8(root.attribute("source_mark_num").value()), QStringLiteral("0000777"));
        // The date sent as 05.03.2021 is stored in the document in ISO form.
        QCOMPARE(QString::fromUtf8(root.attribute("source_mark_date").value()), QStringLiteral("2021-03-05"));
        QCOMPARE(QString::fromUtf8(root.attribute("source_id").value()), QStringLiteral("42"));
        // ID_IN_FILE is kept in the search row and not in the document.
        QCOMPARE(row(id).value(QStringLiteral("ID_IN_FILE")), QStringLiteral("9001"));

        // The change helper sends no ROW_VERSION unless the body includes one.
        auto change = [&](const QString &body) {
            return AnswerDoc(as(QStringLiteral("inspector")).changeDeclaration(
                QStringLiteral("<DECLARATION><ID>%1</ID>%2</DECLARATION>").arg(id, body), params)).error();
        };
        // before.version is stale after the first change, so this change is refused.
        QCOMPARE(change(QStringLiteral("<ROW_VERSION>%1</ROW_VERSION><STATUS>0</STATUS>").arg(before.version)),
                 QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."));
        // Without a ROW_VERSION the change is accepted. Status 1 may go to 0.
        QCOMPARE(change(QStringLiteral("<STATUS>0</STATUS>")), QString());
        QCOMPARE(load(id).status, QStringLiteral("0"));
        // 0 to 4 is not a step along the status table.
        QVERIFY(change(QStringLiteral("<STATUS>4</STATUS>")).contains(QStringLiteral("не может быть изменён")));
        // The buyer's INN is not among the values that changeDeclaration may set.
        QVERIFY(change(QStringLiteral("<P1_BUYER_INN>1</P1_BUYER_INN>")).contains(QStringLiteral("Неизменяемый элемент")));
        // 31 February does not exist, so the date is rejected.
        QVERIFY(change(QStringLiteral("<SOURCE_MARK_DATE>31.02.2021</SOURCE_MARK_DATE>")).contains(QStringLiteral("Неверная дата")));
        // inspector2 of 501 cannot see the 101 declaration, so the change is told it was not
        // found.
        const AnswerDoc other(as(QStringLiteral("inspector2")).changeDeclaration(
            QStringLiteral("<DECLARATION><ID>%1</ID><SOURCE_ID>1</SOURCE_ID></DECLARATION>").arg(id),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("inspector2")))));
        QVERIFY(other.error().contains(QStringLiteral("не найдено")));
    }

    // The save's transaction in the storage layer: a failure after the row and
    // its goods were written leaves nothing of them, and no mark is used up.
    void failedSave_leavesNothing()
    {
        // This case calls the storage layer directly on its own SQLite file in a temporary
        // directory, without the server.
        QTemporaryDir dir;
        DbSettings s;
        s.sqlitePath = dir.filePath(QStringLiteral("t.sqlite"));
        Db::configure(s);
        migrateSchema();
        // The inspection row that codeInspection refers to has to exist before a save.
        execPlain(QStringLiteral("INSERT INTO inspections (code, name) VALUES ('101', 'ИМНС')"));
        pugi::xml_document doc;
        newDocument(doc);
        if (QTest::currentTestFailed())
            return;
        DeclRecord columns;
        // An empty message list means the storage checks passed. columns is filled with the
        // declaration's row values and goods.
        QVERIFY(storageChecks(doc.document_element(), columns).isEmpty());
        QVERIFY(columns.items.size() > 0);
        DeclSaveRequest r;
        r.userId = 1;
        r.codeInspection = QStringLiteral("101");
        r.inScope = [](const QString &code) { return code == u"101"; };
        r.newStatus = QStringLiteral("1");
        r.decide = [](const DeclState &) { return QString(); };
        r.columns = &columns;
        // Returns the row counts of the four tables, with -1 if a count query returns no row.
        auto counts = [] {
            QList<qint64> out;
            for (const char *table : {"declarations", "decl_items", "decl_documents", "audit"}) {
                Query q(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
                q.exec();
                out << (q.next() ? q.i64(0) : -1);
            }
            return out;
        };
        // The document text is produced during the save; throwing here makes the save fail after
        // the row and goods were written.
        r.documentText = [](const DeclMarks &) -> QString { throw DbError("disk full"); };
        QVERIFY_THROWS_EXCEPTION(DbError, saveDeclarationRecord(r));
        // All four tables are still empty after the failed save.
        QCOMPARE(counts(), (QList<qint64>{0, 0, 0, 0}));
        r.documentText = [&doc](const DeclMarks &) { return xmlText(doc); };
        const DeclSaveResult saved = saveDeclarationRecord(r);
        QCOMPARE(int(saved.outcome), int(DeclSaveResult::Outcome::Saved));
        // The retry gets the first mark, 0000001, so the failed attempt used none up.
        QCOMPARE(saved.marks.markNum, QStringLiteral("0000001"));
        // One declaration, one goods row per item, one document and one audit record.
        QCOMPARE(counts(), (QList<qint64>{1, qint64(columns.items.size()), 1, 1}));
        // Closes the connections so the temporary directory's database file can be removed.
        Db::closeAll();
    }
};

QTEST_GUILESS_MAIN(TestServerSave)
#include "test_server_save.moc"
