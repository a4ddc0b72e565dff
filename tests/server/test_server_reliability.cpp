// velaris-server under load and under a hard kill: many concurrent clients
// with mixed calls get no error; kill -9 during writes leaves a database that
// opens and passes its integrity check.
#include "ServerProcess.h"

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>

using namespace velaris;
using namespace velaris::test;

namespace {

// Calls per client: VELARIS_RELIABILITY_CALLS, default small enough for CI.
int callsPerClient()
{
    // qEnvironmentVariableIntValue returns 0 when the variable is unset or is not an integer.
    // Zero, negative and non-numeric values therefore all fall back to 250 calls.
    const int n = qEnvironmentVariableIntValue("VELARIS_RELIABILITY_CALLS");
    return n > 0 ? n : 250;
}

// Each client thread writes only its own element of the stats vector, so the counters need no
// locking. The main thread reads them only after every thread has been joined.
struct ClientStats {
    int calls = 0;
    int errors = 0;
    QString firstError;
};

QString userParams(const QString &uid) { return QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid); }

} // namespace

class TestServerReliability : public QObject
{
    Q_OBJECT

private slots:
    // Passes only if none of the 32 clients gets an unparsable answer, an error element or an
    // exception, and every planned call was counted.
    void concurrentClients_mixedCalls_noError()
    {
        ServerProcess server;
        // The server is seeded with 1500 demo declarations and runs 32 worker threads, one for
        // each client below, so all sessions can be served at the same time.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("1500"), QStringLiteral("--threads"), QStringLiteral("32")}),
                 qPrintable(server.output()));
        const QStringList users = {QStringLiteral("inspector"), QStringLiteral("chief"), QStringLiteral("region"), QStringLiteral("admin"),
                                   QStringLiteral("viewer"), QStringLiteral("inspector2"), QStringLiteral("exchange")};
        const int clients = 32;
        const int calls = callsPerClient();
        std::vector<ClientStats> stats(clients);
        std::vector<std::thread> threads;
        QElapsedTimer timer;
        timer.start();
        for (int c = 0; c < clients; ++c) {
            // c is captured by value because the loop variable keeps changing. Everything else is
            // captured by reference, which stays valid because every thread is joined before the
            // function returns.
            threads.emplace_back([&, c] {
                ClientStats &st = stats[size_t(c)];
                auto fail = [&](const QString &why) {
                    ++st.errors;
                    if (st.firstError.isEmpty())
                        st.firstError = why;
                };
                try {
                    TWSInterface ws;
                    ws.setURL(server.url());
                    // Users are handed out round-robin. With seven names, clients 0, 7, 14, 21 and
                    // 28 all sign in as inspector, so several sessions of one user run at once.
                    const QString user = users[c % users.size()];
                    QString error;
                    const QString uid = signIn(ws, user, server.password(user), &error);
                    if (uid.isEmpty()) {
                        fail(QStringLiteral("sign-in: ") + error);
                        // A failed sign-in records one error and ends this client. Its call count
                        // then stays at zero, so the total check below fails as well.
                        return;
                    }
                    const QString uidParam = QStringLiteral("<user_id>%1</user_id>").arg(uid);
                    QStringList ids;
                    for (int i = 0; i < calls; ++i) {
                        QString answer;
                        // i % 6 rotates through six kinds of call. With the default 250 calls,
                        // kinds 0 to 3 run 42 times each and kinds 4 and 5 run 41 times each.
                        switch (i % 6) {
                        case 0:
                            answer = ws.searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><PAGE_SIZE>50</PAGE_SIZE><STATUS>%1</STATUS></SEARCH>").arg(i % 5), uidParam);
                            // Ids are taken from the first search answer that yields any. Until
                            // then, case 2 calls initialize instead of loading.
                            if (ids.isEmpty()) {
                                const AnswerDoc a(answer);
                                for (pugi::xml_node d : a.root().children("DECLARATION"))
                                    ids << QString::fromUtf8(d.child("ID").text().get());
                            }
                            break;
                        case 1:
                            answer = ws.searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>%1</RESULT_TYPE><P1_REG_DATE_FROM>01.01.2016</P1_REG_DATE_FROM></SEARCH>").arg(2 + i % 2), uidParam);
                            break;
                        case 2:
                            answer = ids.isEmpty() ? ws.initialize()
                                                   : ws.loadFromDBById(1, QStringLiteral("<operation>%1<id>%2</id></operation>").arg(uidParam, ids[i % ids.size()]));
                            break;
                        case 3:
                            // The setting names STATUS_0 to STATUS_6 repeat across clients, and
                            // the values carry the client and call numbers. Clients of the same
                            // user therefore keep overwriting the same settings concurrently.
                            answer = ws.saveUserSettings(QStringLiteral("<params>%1<STATUS_%2>%3|%4|%5</STATUS_%2></params>").arg(uidParam).arg(i % 7).arg(c).arg(i).arg(i % 2));
                            break;
                        case 4:
                            answer = ws.getUserSettings(userParams(uid));
                            break;
                        default:
                            answer = ws.getClassif(QStringLiteral("NDS_CL_DECL_STATUS"));
                            break;
                        }
                        // The call is counted before its answer is judged, so a call that returned
                        // an error still adds to the total checked at the end.
                        ++st.calls;
                        const AnswerDoc a(answer);
                        // An answer that does not parse is recorded with its first 200 characters.
                        // A parsed answer is recorded only if its error text is non-empty.
                        if (!a.ok())
                            fail(QStringLiteral("not XML: ") + answer.left(200));
                        else if (!a.error().isEmpty())
                            fail(a.error());
                    }
                } catch (const std::exception &e) {
                    // Any std::exception from the client is caught inside the thread, so one
                    // failing client neither terminates the process nor stops the others. Its
                    // remaining calls are skipped.
                    fail(QString::fromUtf8(e.what()));
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        // These sums run after all joins. first keeps the first non-empty error, taken in client
        // order.
        int total = 0, errors = 0;
        QString first;
        for (const ClientStats &s : stats) {
            total += s.calls;
            errors += s.errors;
            if (first.isEmpty())
                first = s.firstError;
        }
        qInfo("%d clients, %d calls in %lld ms, %d errors", clients, total, timer.elapsed(), errors);
        QVERIFY2(errors == 0, qPrintable(first));
        // This catches any client that stopped early without an error being counted for each
        // missing call.
        QCOMPARE(total, clients * calls);
    }

    // Eight writers save large settings documents in a loop while the server is killed. A separate
    // integrity check, a restart and a sign-in must then all succeed on the same database.
    void killDuringWrites_leavesASoundDatabase()
    {
        if (qEnvironmentVariable("VELARIS_TEST_DB") == QLatin1String("postgres"))
            QSKIP("the SQLite file's integrity after a kill; PostgreSQL keeps its own");
        ServerProcess server;
        QVERIFY(server.start({QStringLiteral("--seed-demo"), QStringLiteral("200")}));
        // Both flags are atomics because they are shared between the writer threads and the test
        // thread. stop ends the loops, and done counts completed saves.
        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        std::vector<std::thread> writers;
        for (int c = 0; c < 8; ++c) {
            writers.emplace_back([&, c] {
                try {
                    TWSInterface ws;
                    ws.setURL(server.url());
                    // Odd-numbered writers use chief and even-numbered ones use inspector, so two
                    // users' settings are written at once.
                    const QString user = c % 2 ? QStringLiteral("chief") : QStringLiteral("inspector");
                    const QString uid = signIn(ws, user, server.password(user));
                    QString settings;
                    // Each save carries 40 setting elements, which makes every write transaction
                    // larger and more likely to be cut off mid-way by the kill.
                    for (int k = 0; k < 40; ++k)
                        settings += QStringLiteral("<STATUS_%1>%2|%3|1</STATUS_%1>").arg(k).arg(c).arg(k);
                    for (int i = 0; !stop; ++i) {
                        ws.saveUserSettings(QStringLiteral("<params><user_id>%1</user_id>%2</params>").arg(uid, settings));
                        ++done;
                    }
                } catch (const std::exception &) {
                    // The server is gone: expected once it is killed.
                }
            });
        }
        // Waits up to 30 seconds for more than 200 completed saves, so the kill lands while writes
        // are steadily under way.
        QTRY_VERIFY_WITH_TIMEOUT(done > 200, 30000);
        // The server is killed before stop is set, so the writers are still looping when it dies.
        // Their next call throws and ends the thread; stop ends any loop whose calls fail without
        // throwing.
        server.kill();
        stop = true;
        for (std::thread &t : writers)
            t.join();
        // The database opens and is sound; the server starts on it again.
        QString out;
        // --check-db is run as a separate command on the same database. It must exit with 0 and
        // report the integrity check as ok.
        QCOMPARE(server.runCommand({QStringLiteral("--check-db")}, &out), 0);
        QVERIFY2(out.contains(QLatin1String("integrity check: ok")), qPrintable(out));
        // A restart on the killed database followed by a real sign-in proves that the server
        // serves requests from it again.
        QVERIFY(server.restart());
        TWSInterface ws;
        ws.setURL(server.url());
        QVERIFY(!signIn(ws, QStringLiteral("inspector"), server.password(QStringLiteral("inspector"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerReliability)
#include "test_server_reliability.moc"
