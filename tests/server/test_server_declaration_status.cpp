// Status changes of a declaration against a real velaris-server: the
// transition table as updateDeclarationPartially applies it, and optimistic
// locking by the row version.
#include "ServerProcess.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace velaris;
using namespace velaris::test;

// The server is started once with demo data. Each case takes a declaration through declaration(),
// and those a case changes are kept out of later cases by the used set.
class TestServerDeclarationStatus : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    SignedInClients clients{server};
    QHash<QString, QString> &ids = clients.ids;
    // This set is filled only by declaration() calls made with changes true. It is never cleared,
    // so it grows over the whole run.
    QSet<QString> used; // declarations a case has changed already

    TWSInterface &as(const QString &user) { return clients.as(user); }

    // The user_id comes from ids, which has the session's id once as(user) has signed that user
    // in.
    QString userParam(const QString &user) { return QStringLiteral("<operation><user_id>%1</user_id></operation>").arg(ids.value(user)); }

    // A declaration of inspection 101 with this status and way of submission;
    // one that a case changes is not handed out again.
    QString declaration(const QString &status, const QString &presentType, bool changes = true)
    {
        // The search always runs as the chief, whoever will make the change later. It filters by
        // both STATUS and PRESENT_TYPE.
        const AnswerDoc a(as(QStringLiteral("chief")).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><STATUS>%1</STATUS>"
                           "<PRESENT_TYPE>%2</PRESENT_TYPE></SEARCH>").arg(status, presentType),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("chief")))));
        for (pugi::xml_node d : a.root().children("DECLARATION")) {
            const QString id = QString::fromUtf8(d.child("ID").text().get());
            // The first id not handed out before wins. With changes false it is returned but not
            // recorded, so the next call can return it again.
            if (!used.contains(id)) {
                if (changes)
                    used.insert(id);
                return id;
            }
        }
        // An empty id means the demo data has no unused declaration of that kind, which callers
        // turn into a failure.
        return {};
    }

    struct Loaded {
        QString status, version;
    };
    // Both values are returned as the text the answer holds; callers convert row_version with
    // toLongLong when they need arithmetic.
    Loaded load(const QString &user, const QString &id)
    {
        const AnswerDoc a(as(user).loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(user), id)));
        return {a.value("status"), a.value("row_version")};
    }

    // The row_version element is added only for a non-empty version, so a call without one sends
    // no version at all.
    QString change(const QString &user, const QString &id, const QString &status, const QString &version = {})
    {
        QString doc = QStringLiteral("<operation><id>%1</id><status>%2</status>").arg(id, status);
        if (!version.isEmpty())
            doc += QStringLiteral("<row_version>%1</row_version>").arg(version);
        return as(user).updateDeclarationPartially(1, doc + QStringLiteral("</operation>"), userParam(user));
    }

private slots:
    void initTestCase()
    {
        // The --seed-demo count here is larger than in the other suites, and the transition rows
        // draw from this data with the used set.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("4000")}), qPrintable(server.output()));
    }

    void transitions_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("presentType");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("error");
        // The chief's record on paper is the decision itself.
        QTest::newRow("chief approves on paper") << "chief" << "2" << "1" << "4" << "";
        QTest::newRow("chief confirms a decline on paper") << "chief" << "16" << "1" << "17" << "";
        // From the portal the signed decision moves the status; the record only confirms it.
        QTest::newRow("portal: approval needs the signed decision") << "chief" << "2" << "2" << "4"
            << "Заявление, представленное в электронном виде, переводится в статус 4 только подписанным решением";
        // from and to are equal here, so the call succeeds without moving the status.
        QTest::newRow("portal: an approval already made is confirmed") << "chief" << "4" << "2" << "4" << "";
        QTest::newRow("portal: a decline already confirmed") << "chief" << "17" << "2" << "17" << "";
        QTest::newRow("portal: a decline needs the signed decision") << "chief" << "16" << "2" << "17"
            << "Заявление, представленное в электронном виде, переводится в статус 17 только подписанным решением";
        // Not along the table.
        QTest::newRow("in review straight to approved") << "chief" << "1" << "1" << "4" << "Статус заявления 1 не может быть изменён на 4";
        QTest::newRow("back from approved") << "chief" << "4" << "1" << "2" << "Статус заявления 4 не может быть изменён на 2";
        // The unknown status 99 gets the same message as a move that is not in the table.
        QTest::newRow("a status that does not exist") << "chief" << "2" << "1" << "99" << "Статус заявления 2 не может быть изменён на 99";
        // The inspector may call the operation (right 2) but not make the chief's step.
        QTest::newRow("inspector approves") << "inspector" << "2" << "1" << "4" << "Недостаточно прав для перевода заявления в статус 4";
        // Viewing only: refused before the operation.
        QTest::newRow("viewer") << "viewer" << "2" << "1" << "4" << "Пользователю с правом только просмотра операция недоступна: updateDeclarationPartially";
        // Another inspection's chief does not see the declaration at all.
        QTest::newRow("other inspection") << "inspector2" << "2" << "1" << "4" << "Заявление с идентификатором ID не найдено";
    }
    void transitions()
    {
        QFETCH(QString, user);
        QFETCH(QString, from);
        QFETCH(QString, presentType);
        QFETCH(QString, to);
        QFETCH(QString, error);
        // The declaration is marked used only when the row expects success and a real move. For
        // example, "chief approves on paper" (2→4) takes one for good, while "inspector approves"
        // leaves its declaration free for reuse because nothing changes.
        const QString id = declaration(from, presentType, error.isEmpty() && from != to);
        QVERIFY2(!id.isEmpty(), "the demo data has no such declaration");
        const Loaded before = load(QStringLiteral("chief"), id);
        QCOMPARE(before.status, from);
        const AnswerDoc a(change(user, id, to));
        // QString(error) makes a copy, so replace() does not alter the fetched error that the
        // branch below tests with isEmpty().
        QCOMPARE(a.error(), QString(error).replace(QLatin1String("ID"), id));
        const Loaded after = load(QStringLiteral("chief"), id);
        if (error.isEmpty()) {
            QCOMPARE(a.value("status"), to);
            QCOMPARE(after.status, to);
            // A real change raises the version; a confirmation leaves it.
            QCOMPARE(after.version.toLongLong(), before.version.toLongLong() + (from == to ? 0 : 1));
            // The version in the answer must equal the stored version read back afterwards.
            QCOMPARE(a.value("row_version"), after.version);
        } else {
            // After any refusal, both status and version must be exactly what they were before the
            // call.
            QCOMPARE(after.status, before.status);
            QCOMPARE(after.version, before.version);
        }
    }

    void badRequests_data()
    {
        QTest::addColumn<int>("docnum");
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("error");
        // Without a status the request is refused, even though it names the declaration.
        QTest::newRow("no status") << 1 << "<operation><id>ID</id></operation>" << "Не задан новый статус заявления";
        QTest::newRow("no id") << 1 << "<operation><status>4</status></operation>" << "Не задан идентификатор заявления";
        // P1_BUYER_INN is an element this operation may not write, and the request is refused by
        // naming it, not by silently ignoring it.
        QTest::newRow("a field it cannot write") << 1 << "<operation><id>ID</id><status>4</status><P1_BUYER_INN>1</P1_BUYER_INN></operation>"
                                                << "Неизменяемый элемент заявления: P1_BUYER_INN";
        QTest::newRow("junk version") << 1 << "<operation><id>ID</id><status>4</status><row_version>x1</row_version></operation>"
                                      << "Неверная версия заявления: x1";
        // docnum 2 is refused as the wrong document kind, with the same body that would be valid
        // under kind 1.
        QTest::newRow("other document kind") << 2 << "<operation><id>ID</id><status>4</status></operation>" << "Неверный вид документа: 2";
        QTest::newRow("not XML") << 1 << "status=4" << "Неверный формат параметров запроса";
    }
    void badRequests()
    {
        QFETCH(int, docnum);
        QFETCH(QString, doc);
        QFETCH(QString, error);
        // changes is false, so every row reuses one status-2 declaration, which none of these
        // requests may alter.
        const QString id = declaration(QStringLiteral("2"), QStringLiteral("1"), false);
        QVERIFY(!id.isEmpty());
        const Loaded before = load(QStringLiteral("chief"), id);
        // doc.replace edits the fetched copy in place, putting the real id where "ID" stands
        // before the call.
        QCOMPARE(AnswerDoc(as(QStringLiteral("chief")).updateDeclarationPartially(docnum, doc.replace(QLatin1String("ID"), id),
                                                                                 userParam(QStringLiteral("chief")))).error(), error);
        const Loaded after = load(QStringLiteral("chief"), id);
        QCOMPARE(after.status, before.status);
        QCOMPARE(after.version, before.version);
    }

    // Two sessions read the same version; the one that writes second is told
    // so and overwrites nothing.
    void secondWriterOfAVersion_isRefused()
    {
        const QString id = declaration(QStringLiteral("2"), QStringLiteral("1"));
        QVERIFY(!id.isEmpty());
        // A second, independent client signed in as the chief gives two sessions for the same
        // user.
        TWSInterface other;
        other.setURL(server.url());
        QVERIFY(!signIn(other, QStringLiteral("chief"), server.password(QStringLiteral("chief"))).isEmpty());
        const Loaded first = load(QStringLiteral("chief"), id);
        const AnswerDoc otherLoad(other.loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(ids.value(QStringLiteral("chief")), id)));
        // Both sessions must see the same row_version before either one writes.
        QCOMPARE(otherLoad.value("row_version"), first.version);

        // The first write carries the version both sessions read and succeeds.
        QCOMPARE(AnswerDoc(change(QStringLiteral("chief"), id, QStringLiteral("4"), first.version)).error(), QString());
        // The second write still carries the old version and must be refused with the conflict
        // message.
        const AnswerDoc late(other.updateDeclarationPartially(
            1, QStringLiteral("<operation><id>%1</id><status>4</status><row_version>%2</row_version></operation>").arg(id, first.version),
            userParam(QStringLiteral("chief"))));
        QCOMPARE(late.error(), QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."));
        const Loaded after = load(QStringLiteral("chief"), id);
        QCOMPARE(after.status, QStringLiteral("4"));
        // Exactly one increment happened, so the late write changed nothing.
        QCOMPARE(after.version.toLongLong(), first.version.toLongLong() + 1);
    }

    // Many writers of one version at once: exactly one wins.
    void concurrentWriters_oneWins()
    {
        const QString id = declaration(QStringLiteral("2"), QStringLiteral("1"));
        QVERIFY(!id.isEmpty());
        const Loaded before = load(QStringLiteral("chief"), id);
        // With 8 writers, the expected result is 1 win and 7 conflicts.
        const int writers = 8;
        // The counters are atomic because all writer threads update them at once.
        std::atomic<int> won{0}, conflicts{0}, other{0};
        std::vector<std::thread> runs;
        for (int i = 0; i < writers; ++i) {
            // The lambda captures by reference. id, before and the counters stay alive because
            // every thread is joined before the test returns.
            runs.emplace_back([&] {
                TWSInterface ws;
                ws.setURL(server.url());
                // The sign-in result is not checked; a failed sign-in would make the write fail
                // and be counted under other.
                signIn(ws, QStringLiteral("chief"), server.password(QStringLiteral("chief")));
                const AnswerDoc a(ws.updateDeclarationPartially(
                    1, QStringLiteral("<operation><id>%1</id><status>4</status><row_version>%2</row_version></operation>").arg(id, before.version),
                    userParam(QStringLiteral("chief"))));
                if (a.error().isEmpty())
                    ++won;
                else if (a.error() == QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."))
                    ++conflicts;
                else {
                    ++other;
                    // Any unexpected error is printed so the failing comparison on other can be
                    // traced.
                    qWarning("%s", qPrintable(a.error()));
                }
            });
        }
        for (auto &r : runs)
            r.join();
        // Exactly one win, the other writers all refused as conflicts, and the stored version
        // raised by exactly 1.
        QCOMPARE(won.load(), 1);
        QCOMPARE(conflicts.load(), writers - 1);
        QCOMPARE(other.load(), 0);
        QCOMPARE(load(QStringLiteral("chief"), id).version.toLongLong(), before.version.toLongLong() + 1);
    }
};

QTEST_GUILESS_MAIN(TestServerDeclarationStatus)
#include "test_server_declaration_status.moc"
