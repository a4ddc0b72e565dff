// Three velaris-server processes on one PostgreSQL behind the load balancer,
// 32 clients making mixed calls (searches, loads, reference books, user
// settings, status changes). During the run one process is killed with
// SIGKILL (and started again) and PostgreSQL is stopped as by a power cut
// and started again. Afterwards every acknowledged write is in the database,
// none is there twice, no declaration is half-written, and the clients saw
// only the Russian database message or transport errors, and only during
// the outages: never a wrong answer.
//
// Runs under scripts/run-cluster.sh --test (VELARIS_CLUSTER_TEST=1 and the
// PostgreSQL it starts); skipped elsewhere.
#include "Balancer.h"
#include "ServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace velaris;
using namespace velaris::test;

namespace {

// The only error message a client may see; any other message in an answer fails the test, as does
// this one outside an outage window.
const QString kDatabaseError = QStringLiteral("Ошибка базы данных сервера. Повторите операцию позже.");

// Calls each client makes. VELARIS_CLUSTER_CALLS overrides it, and an unset, non-numeric or
// non-positive value gives 2000, since qEnvironmentVariableIntValue returns 0 for the first two.
int callsPerClient()
{
    const int n = qEnvironmentVariableIntValue("VELARIS_CLUSTER_CALLS");
    return n > 0 ? n : 2000;
}

// A declaration a chief client moves along the chief's own transition.
struct Target {
    qint64 id = 0;
    // from is the status the fixture gave the declaration, to the one the chief sets: 2 becomes 4
    // for even ids, 16 becomes 17 for odd ones.
    QString from, to;
    qint64 version = 0;       // before the run
    // Set only when the server answered the change; until then the chief sends the same change
    // again at its next status call.
    bool acknowledged = false;
};

// One setting of a client: the value last acknowledged, and those sent
// after it whose outcome the client never learnt.
struct Slot {
    // Empty until a save is acknowledged, so a setting never saved with an answer also matches a
    // missing row in the final check.
    QString acknowledged;
    // Values sent since the last acknowledgement whose outcome the client never learnt; any of
    // them may be what the database holds.
    QSet<QString> unknown;
};

// The inspections a user's searches may return.
// A connection of the test's own to the servers' database and schema.
QSqlDatabase checkConnection(const QString &name, const QString &schema)
{
    // Each name gives a separate connection, so the check and watch threads do not share one. No
    // password is set, and the search path is set only when the open succeeds, so the caller must
    // test isOpen.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(qEnvironmentVariable("VELARIS_DB_HOST"));
    db.setPort(qEnvironmentVariableIntValue("VELARIS_DB_PORT"));
    db.setDatabaseName(qEnvironmentVariable("VELARIS_DB_NAME"));
    db.setUserName(qEnvironmentVariable("VELARIS_DB_USER"));
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("SET search_path TO %1").arg(schema));
    return db;
}

// Whether a user's search may return a declaration of the given inspection code: admin and
// exchange see all, region codes beginning with 1, inspector2 only 501, and every other user only
// 101, so viewer sees 101 but not 102.
bool inScope(const QString &user, const QString &code)
{
    if (user == QLatin1String("admin") || user == QLatin1String("exchange"))
        return true;
    if (user == QLatin1String("region"))
        return code.startsWith(QLatin1Char('1'));
    if (user == QLatin1String("inspector2"))
        return code == QLatin1String("501");
    return code == QLatin1String("101");
}

struct Event {
    qint64 atMs = 0;
    // Wrong is the default; only error messages and transport errors are excused, and only inside
    // outage windows.
    enum Kind { ErrorMessage, Transport, Wrong } kind = Wrong;
    QString text;
};

// Collects events from all client threads, stamped with the shared clock; the clock is read under
// the lock, so the stored events are in time order.
class Log
{
public:
    explicit Log(const QElapsedTimer &clock) : m_clock(clock) {}
    void add(Event::Kind kind, const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Texts are cut to their first 300 characters.
        m_events.push_back({m_clock.elapsed(), kind, text.left(300)});
    }
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    // Held by reference, so the timer must outlive the log, as it does here where both are locals
    // declared in that order.
    const QElapsedTimer &m_clock;
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

} // namespace

class TestCluster : public QObject
{
    Q_OBJECT

private slots:
    // Skips unless the cluster script set both variables; after that, haproxy and the PostgreSQL
    // control program must be available.
    void initTestCase()
    {
        if (qEnvironmentVariable("VELARIS_CLUSTER_TEST") != QLatin1String("1")
            || qEnvironmentVariable("VELARIS_TEST_DB") != QLatin1String("postgres"))
            QSKIP("runs under scripts/run-cluster.sh --test");
        QVERIFY2(!Balancer::program().isEmpty(), "haproxy is not installed (scripts/cluster-packages.txt)");
        QVERIFY(!qEnvironmentVariable("VELARIS_TEST_PG_CONTROL").isEmpty());
    }

    void mixedCalls_killAndDatabaseRestart_nothingLostOrDoubled()
    {
        // chiefs must equal clients / 4: every fourth client is a chief and picks its targets by
        // ci / 4.
        const int clients = 32, calls = callsPerClient(), chiefs = 8;
        const QStringList serverArgs{QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1"), QStringLiteral("--db-pool"),
                                     QStringLiteral("8"), QStringLiteral("--threads"), QStringLiteral("24")};
        ServerProcess a, b, c;
        // Only the first process seeds demo data; its schema and passwords serve the checks and
        // the logins later.
        QVERIFY2(a.start(serverArgs + QStringList{QStringLiteral("--seed-demo"), QStringLiteral("6000"),
                                                  QStringLiteral("--seed-short-documents")}),
                 qPrintable(a.output()));
        QVERIFY(b.startBeside(a, serverArgs));
        QVERIFY(c.startBeside(a, serverArgs));
        // Kept so the killed process can be restarted on the same port the balancer forwards to.
        const int bPort = b.port();

        // The test's own look into the database, for the fixture and the checks afterwards.
        QSqlDatabase db = checkConnection(QStringLiteral("cluster-check"), a.schema());
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));

        // The chief's status records for paper declarations of district 101:
        // enough of them for every status change the chief clients make.
        const int perChief = calls / 10 + 5;
        // Each chief changes a status at one call in ten, so with the default 2000 calls perChief
        // is 205 and a chief makes at most 200 changes; 8 x 205 = 1640 rows are prepared.
        std::vector<std::vector<Target>> targets(chiefs);
        QSet<qint64> targetIds;
        {
            QSqlQuery q(db);
            // Turns the newest declarations into chief targets of inspection 101, even ids in
            // status 2 and odd ones in 16, and reads back their row versions as the baseline.
            QVERIFY2(q.exec(QStringLiteral("UPDATE declarations SET code_inspection = '101', srch_type = 1, present_type = '1',"
                                           " status = CASE WHEN id % 2 = 0 THEN '2' ELSE '16' END"
                                           " WHERE id IN (SELECT id FROM declarations ORDER BY id DESC LIMIT %1)"
                                           " RETURNING id, status, row_version").arg(chiefs * perChief)),
                     qPrintable(q.lastError().text()));
            int n = 0;
            while (q.next()) {
                const QString from = q.value(1).toString();
                // Rows are dealt round robin, so row n goes to chief n % 8 and no two chiefs share
                // a declaration.
                targets[size_t(n++ % chiefs)].push_back({q.value(0).toLongLong(), from,
                                                         from == QLatin1String("2") ? QStringLiteral("4") : QStringLiteral("17"),
                                                         q.value(2).toLongLong()});
                targetIds.insert(q.value(0).toLongLong());
            }
            // Fails when the table held fewer rows than needed.
            QCOMPARE(n, chiefs * perChief);
        }

        Balancer balancer;
        QString error;
        // All three server ports go behind one address; clients only ever use the balancer's URL.
        QVERIFY2(balancer.start(QStringLiteral(VELARIS_CLUSTER_TEMPLATE), {a.port(), b.port(), c.port()}, &error), qPrintable(error));

        QElapsedTimer clock;
        clock.start();
        Log log(clock);
        // Counts finished iterations of all clients, whether or not the call succeeded; the main
        // thread times the outages from it.
        std::atomic<int> done{0};
        std::atomic<bool> finished{false};
        const QStringList others{QStringLiteral("inspector"), QStringLiteral("region"), QStringLiteral("admin"),
                                 QStringLiteral("viewer"), QStringLiteral("inspector2"), QStringLiteral("exchange")};
        // Each entry is written only by its own client thread during the run and read by the main
        // thread after the joins.
        std::vector<std::map<QString, Slot>> settingSlots(clients);
        std::vector<QString> users(clients);
        std::vector<qint64> userIds(clients);
        std::vector<int> savesSent(clients), savesAcknowledged(clients);

        std::vector<std::thread> threads;
        for (int ci = 0; ci < clients; ++ci) {
            threads.emplace_back([&, ci] {
                // Clients 0, 4, ..., 28 are the eight chiefs; the others take one of six users by
                // ci % 6 (ci 1 is region, ci 6 inspector), so several clients share a user.
                const bool chief = ci % 4 == 0;
                const QString user = chief ? QStringLiteral("chief") : others[ci % others.size()];
                users[size_t(ci)] = user;
                // Non-chief clients never read mine, because their status and load calls take
                // other branches.
                std::vector<Target> &mine = chief ? targets[size_t(ci / 4)] : targets[0];
                size_t nextTarget = 0;
                // One client object per thread, as the transport serves one call at a time.
                TWSInterface ws;
                ws.setURL(balancer.url());
                QStringList seenIds;
                QHash<QString, QString> seenStatus;

                // One call: the answer document, or nothing after an error
                // message or a transport error (both logged), or a wrong answer.
                auto call = [&](const std::function<QString()> &fn) -> std::optional<AnswerDoc> {
                    try {
                        // A reply that does not parse counts as a wrong answer, and one whose
                        // error() is non-empty counts as an error message.
                        AnswerDoc answer(fn());
                        if (!answer.ok()) {
                            log.add(Event::Wrong, QStringLiteral("not XML"));
                            return std::nullopt;
                        }
                        if (!answer.error().isEmpty()) {
                            log.add(Event::ErrorMessage, answer.error());
                            return std::nullopt;
                        }
                        return answer;
                    } catch (const ESOAPHTTPException &e) {
                        const int s = e.statusCode();
                        // Status 0 (no HTTP answer) and the gateway statuses 502, 503 and 504
                        // count as transport errors; any other status, including 500 with its SOAP
                        // fault, is a wrong answer.
                        log.add(s == 0 || s == 502 || s == 503 || s == 504 ? Event::Transport : Event::Wrong,
                                QStringLiteral("HTTP %1: %2").arg(s).arg(QString::fromUtf8(e.what())));
                        return std::nullopt;
                    }
                };
                auto wrong = [&](const QString &what) { log.add(Event::Wrong, user + QStringLiteral(": ") + what); };

                QString uid;
                // Login is retried every 200 ms for up to 300 s of the run; a client that never
                // logs in skips all its calls, so done falls short and the final count fails.
                while (uid.isEmpty() && clock.elapsed() < 300000) {
                    const auto answer = call([&] { return ws.login(loginParams(user, a.password(user))); });
                    if (answer)
                        uid = answer->value("user_id");
                    else
                        QThread::msleep(200);
                }
                userIds[size_t(ci)] = uid.toLongLong();
                const QString uidParam = QStringLiteral("<user_id>%1</user_id>").arg(uid);
                // done is incremented even when a case breaks early, because break leaves only the
                // switch.
                for (int i = 0; i < calls && !uid.isEmpty(); ++i, ++done) {
                    // Each block of ten calls makes three searches, two saves, a settings read, a
                    // status change or count, a load, a reference book call and an initialize.
                    switch (i % 10) {
                    case 0: case 1: case 2: {
                        // The searched status rotates by block: i 0 to 9 use 1, 10 to 19 use 4,
                        // and 20 to 29 use 9, which is searched with SRCH_TYPE 2.
                        const QString status = QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("9")}[(i / 10) % 3];
                        const auto r = call([&] {
                            return ws.searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>%1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE>"
                                                                       "<PAGE_SIZE>20</PAGE_SIZE><STATUS>%2</STATUS></SEARCH>")
                                                            .arg(status == QLatin1String("9") ? 2 : 1).arg(status),
                                                        uidParam);
                        });
                        if (!r)
                            break;
                        for (pugi::xml_node d : r->root().children("DECLARATION")) {
                            const QString id = QString::fromUtf8(d.child("ID").text().get());
                            const QString code = QString::fromUtf8(d.child("CODE_INSPECTION").text().get());
                            const QString st = QString::fromUtf8(d.child("STATUS").text().get());
                            if (!inScope(user, code) || st != status)
                                wrong(QStringLiteral("search row %1 of %2 in status %3").arg(id, code, st));
                            // Targets are left out because chiefs change their status during the
                            // run; other declarations keep the status seen here, which the load
                            // call later expects. At most 50 are kept.
                            if (!targetIds.contains(id.toLongLong()) && seenIds.size() < 50) {
                                seenIds << id;
                                seenStatus.insert(id, st);
                            }
                        }
                        break;
                    }
                    case 3: case 4: {
                        // Each client touches four names, CL<ci>_0 to CL<ci>_3: i 3 gives suffix
                        // 3, i 4 gives 0, i 13 gives 1 and i 14 gives 2. The names carry ci, so
                        // clients sharing a user never write the same setting.
                        Slot &slot = settingSlots[size_t(ci)][QStringLiteral("CL%1_%2").arg(ci).arg(i % 4)];
                        const QString name = QStringLiteral("CL%1_%2").arg(ci).arg(i % 4);
                        // Values embed i, so every save is distinct; for ci 5 at i 13 the value is
                        // 13|5|1.
                        const QString value = QStringLiteral("%1|%2|%3").arg(i).arg(ci).arg(i % 2);
                        ++savesSent[size_t(ci)];
                        // Recorded as unknown before the call, so a save that reaches the database
                        // but gets no answer is still accounted for.
                        slot.unknown.insert(value);
                        const auto r = call([&] {
                            return ws.saveUserSettings(QStringLiteral("<params>%1<%2>%3</%2></params>").arg(uidParam, name, value));
                        });
                        if (!r)
                            break;
                        // The answer must echo the saved value under the setting's name.
                        if (r->value(name.toUtf8().constData()) != value)
                            wrong(QStringLiteral("saved %1=%2, answered %3").arg(name, value, r->value(name.toUtf8().constData())));
                        // An acknowledged save supersedes the earlier unknown ones, because one
                        // client sends its saves to a name one after another.
                        ++savesAcknowledged[size_t(ci)];
                        slot.acknowledged = value;
                        slot.unknown.clear();
                        break;
                    }
                    case 5: {
                        const auto r = call([&] { return ws.getUserSettings(QStringLiteral("<params>%1</params>").arg(uidParam)); });
                        if (!r)
                            break;
                        // Each setting the client has saved must read back as its acknowledged
                        // value or as one of its unknown ones.
                        for (const auto &[name, slot] : settingSlots[size_t(ci)]) {
                            const QString got = r->value(name.toUtf8().constData());
                            if (got != slot.acknowledged && !slot.unknown.contains(got))
                                wrong(QStringLiteral("setting %1 is %2, acknowledged %3").arg(name, got, slot.acknowledged));
                        }
                        break;
                    }
                    case 6: {
                        if (!chief) {
                            const auto r = call([&] {
                                return ws.searchDeclaration(QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>2</RESULT_TYPE></SEARCH>"), uidParam);
                            });
                            bool ok = false;
                            // The count must be a number no less than zero; a failed call has
                            // already been logged by call.
                            if (r && (r->value("count").toLongLong(&ok) < 0 || !ok))
                                wrong(QStringLiteral("count ") + r->value("count"));
                            break;
                        }
                        // The next declaration not yet acknowledged; one whose change
                        // went unanswered is sent again, and must then be found changed once.
                        while (nextTarget < mine.size() && mine[nextTarget].acknowledged)
                            ++nextTarget;
                        if (nextTarget >= mine.size())
                            break;
                        // If this call gets no answer, t stays unacknowledged and the same change
                        // is sent again, so the server may receive it twice.
                        Target &t = mine[nextTarget];
                        const auto r = call([&] {
                            return ws.updateDeclarationPartially(
                                1, QStringLiteral("<operation><id>%1</id><status>%2</status></operation>").arg(t.id).arg(t.to),
                                QStringLiteral("<operation>%1</operation>").arg(uidParam));
                        });
                        if (!r)
                            break;
                        // The answer must show the target status and a row version one above the
                        // one read before the run.
                        if (r->value("status") != t.to || r->value("row_version").toLongLong() != t.version + 1)
                            wrong(QStringLiteral("declaration %1 answered status %2 version %3, expected %4 version %5")
                                      .arg(t.id).arg(r->value("status"), r->value("row_version"), t.to).arg(t.version + 1));
                        // Set even after a mismatch has been logged, so the same target is not
                        // sent again.
                        t.acknowledged = true;
                        break;
                    }
                    case 7: {
                        QString id;
                        QString expected;
                        qint64 version = 0;
                        if (chief) {
                            for (const Target &t : mine) {
                                // Picks an acknowledged target whose id % 7 equals the block
                                // number % 7; for i 17 (block 1) that means ids with remainder 1.
                                // If none matches, no load is made.
                                if (t.acknowledged && (i / 10) % 7 == t.id % 7) {
                                    id = QString::number(t.id);
                                    expected = t.to;
                                    version = t.version + 1;
                                    break;
                                }
                            }
                        } else if (!seenIds.isEmpty()) {
                            // Non-chiefs load a declaration seen in their searches and expect the
                            // status seen then; version stays 0, so the row version is not checked
                            // for them.
                            id = seenIds[(i / 10) % seenIds.size()];
                            expected = seenStatus.value(id);
                        }
                        if (id.isEmpty())
                            break;
                        const auto r = call([&] {
                            return ws.loadFromDBById(1, QStringLiteral("<operation>%1<id>%2</id></operation>").arg(uidParam, id));
                        });
                        if (r && (r->value("status") != expected || (version && r->value("row_version").toLongLong() != version)))
                            wrong(QStringLiteral("declaration %1 loaded in status %2 version %3, expected %4")
                                      .arg(id, r->value("status"), r->value("row_version"), expected));
                        break;
                    }
                    case 8: {
                        const auto r = call([&] { return ws.getClassif(QStringLiteral("NDS_CL_DECL_STATUS")); });
                        // The reference book of declaration statuses must have at least one child
                        // element.
                        if (r && r->root().children().begin() == r->root().children().end())
                            wrong(QStringLiteral("empty list of statuses"));
                        break;
                    }
                    default: {
                        // Reached for i % 10 == 9; the answer's root must hold the text OK.
                        const auto r = call([&] { return ws.initialize(); });
                        if (r && QString::fromUtf8(r->root().text().get()) != QLatin1String("OK"))
                            wrong(QStringLiteral("initialize answered ") + QString::fromUtf8(r->root().text().get()));
                        break;
                    }
                    }
                }
            });
        }

        // PostgreSQL's connections, looked at now and then (the test's own included).
        std::atomic<int> peakConnections{0};
        // The watch thread opens its own named connection, since a Qt SQL connection is used only
        // from the thread that made it; the inner scope destroys w before removeDatabase.
        std::thread watch([&] {
            {
                QSqlDatabase w = checkConnection(QStringLiteral("cluster-watch"), a.schema());
                while (!finished) {
                    // A failed query closes the connection, as happens during the database outage,
                    // and the next round reopens it.
                    if (w.isOpen() || w.open()) {
                        QSqlQuery q(w);
                        if (q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()")) && q.next())
                            peakConnections = std::max(peakConnections.load(), q.value(0).toInt());
                        else
                            w.close();
                    }
                    QThread::msleep(200);
                }
                w.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("cluster-watch"));
        });
        // The outages: a process killed outright at a quarter of the calls
        // and started again on its port; the database stopped as by a power
        // cut and started again at three fifths.
        std::vector<std::pair<qint64, qint64>> outages;
        const int total = clients * calls;
        // Polls the shared counter every 50 ms and gives up once the run has lasted 1,800,000 ms,
        // so the outages still happen if the clients stall.
        auto waitFor = [&](int count) {
            while (done < count && clock.elapsed() < 1800000)
                QThread::msleep(50);
        };
        // With 32 clients and 2000 calls each, total is 64000, so the kill comes after 16000 calls
        // and the database restart after 38400.
        waitFor(total / 4);
        qint64 from = clock.elapsed();
        b.kill();
        // The process stays down three seconds before it is restarted on the saved port; the
        // outage window runs from the kill to the end of the restart.
        QThread::msleep(3000);
        const bool restarted = b.restart(serverArgs + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(bPort)});
        outages.push_back({from, clock.elapsed()});
        waitFor(total * 3 / 5);
        from = clock.elapsed();
        QProcess control;
        // The control program named in the environment performs the crash and restart; success
        // requires it to finish within 120 s with exit code 0.
        control.start(qEnvironmentVariable("VELARIS_TEST_PG_CONTROL"), {QStringLiteral("crash-restart")});
        const bool databaseBack = control.waitForFinished(120000) && control.exitCode() == 0;
        outages.push_back({from, clock.elapsed()});
        // Clients are joined before finished is set, so the watch covers the whole run.
        for (std::thread &t : threads)
            t.join();
        finished = true;
        watch.join();
        // Checked only after every thread is joined: a failing QVERIFY returns from the function,
        // and destroying a joinable std::thread would terminate the process.
        QVERIFY(restarted);
        QVERIFY(databaseBack);
        const qint64 runMs = clock.elapsed();

        // What the clients saw.
        const std::vector<Event> events = log.events();
        int errorMessages = 0, transport = 0;
        QStringList wrongAnswers, outsideOutages, otherMessages;
        const qint64 margin = 20000; // until the balancer and the pools have noticed
        for (const Event &e : events) {
            if (e.kind == Event::Wrong) {
                wrongAnswers << e.text;
                continue;
            }
            // Every event that is not a wrong answer counts once, either as an error message or as
            // a transport error.
            e.kind == Event::ErrorMessage ? ++errorMessages : ++transport;
            if (e.kind == Event::ErrorMessage && e.text != kDatabaseError)
                otherMessages << e.text;
            // An event is excused if it falls between one second before an outage began and 20 s
            // after it ended; for an outage from 40000 to 43000 ms, that is 39000 to 63000 ms.
            const bool during = std::any_of(outages.begin(), outages.end(), [&](const auto &o) {
                return e.atMs >= o.first - 1000 && e.atMs <= o.second + margin;
            });
            if (!during)
                outsideOutages << QStringLiteral("%1 ms: %2").arg(e.atMs).arg(e.text);
        }
        qInfo("%d clients x %d calls in %lld ms through 3 processes: %d database messages, %d transport errors, "
              "%lld wrong answers; at most %d PostgreSQL connections",
              clients, calls, runMs, errorMessages, transport, qint64(wrongAnswers.size()), peakConnections.load());
        QVERIFY2(wrongAnswers.isEmpty(), qPrintable(wrongAnswers.mid(0, 10).join(QLatin1Char('\n'))));
        QVERIFY2(otherMessages.isEmpty(), qPrintable(otherMessages.mid(0, 10).join(QLatin1Char('\n'))));
        QVERIFY2(outsideOutages.isEmpty(), qPrintable(outsideOutages.mid(0, 10).join(QLatin1Char('\n'))));
        // Three pools of eight, the test's own two and a moment's overlap while a restarted process reconnects.
        QVERIFY2(peakConnections <= 3 * 8 + 4, qPrintable(QString::number(peakConnections.load())));
        // Every client must have run all its calls, which also requires every login to have
        // succeeded.
        QCOMPARE(done.load(), clients * calls);

        // What the database holds: every declaration either untouched or
        // changed once, with its audit row; every acknowledged change among
        // the changed ones. (The check connection met the restart too.)
        db.close();
        // Reopened because the database restart dropped the earlier connection; the search path is
        // set again on the new one.
        QVERIFY2(db.open() && QSqlQuery(db).exec(QStringLiteral("SET search_path TO %1").arg(a.schema())), qPrintable(db.lastError().text()));
        int acknowledged = 0, changed = 0;
        for (const auto &list : targets) {
            for (const Target &t : list) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT d.status, d.row_version, (SELECT count(*) FROM audit a WHERE a.declaration_id = d.id"
                                              " AND a.action = 'updateDeclarationPartially') FROM declarations d WHERE d.id = %1").arg(t.id)));
                QVERIFY(q.next());
                const QString status = q.value(0).toString();
                const qint64 version = q.value(1).toLongLong(), audits = q.value(2).toLongLong();
                // A target counts as untouched when status, version and audit count are all as
                // before, or as changed once when it has the new status, one more version and
                // exactly one audit row; anything else fails, such as two audit rows after a
                // resent change.
                const bool untouched = status == t.from && version == t.version && audits == 0;
                const bool once = status == t.to && version == t.version + 1 && audits == 1;
                QVERIFY2(untouched || once, qPrintable(QStringLiteral("declaration %1: status %2, version %3, %4 audit rows")
                                                           .arg(t.id).arg(status).arg(version).arg(audits)));
                // An acknowledged change must be in the database.
                QVERIFY2(!t.acknowledged || once, qPrintable(QStringLiteral("acknowledged change of %1 lost").arg(t.id)));
                acknowledged += t.acknowledged ? 1 : 0;
                changed += once ? 1 : 0;
            }
        }
        // Every setting holds its last acknowledged value or one sent after it.
        int settingsChecked = 0;
        // Saves are summed by user id, because clients that share a user also share that user's
        // audit rows.
        std::map<qint64, std::pair<int, int>> savesByUser; // user id: acknowledged, sent
        for (int ci = 0; ci < clients; ++ci) {
            savesByUser[userIds[size_t(ci)]].first += savesAcknowledged[size_t(ci)];
            savesByUser[userIds[size_t(ci)]].second += savesSent[size_t(ci)];
            for (const auto &[name, slot] : settingSlots[size_t(ci)]) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT value FROM user_settings WHERE user_id = ? AND name = ?"));
                q.addBindValue(userIds[size_t(ci)]);
                q.addBindValue(name);
                QVERIFY(q.exec());
                // A missing row reads as an empty string, which passes only when no save of that
                // setting was acknowledged.
                const QString value = q.next() ? q.value(0).toString() : QString();
                QVERIFY2(value == slot.acknowledged || slot.unknown.contains(value),
                         qPrintable(QStringLiteral("%1 of %2 is \"%3\", acknowledged \"%4\"").arg(name, users[size_t(ci)], value, slot.acknowledged)));
                ++settingsChecked;
            }
        }
        // One audit row a save: no fewer than were acknowledged, no more than were sent.
        for (const auto &[userId, counts] : savesByUser) {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM audit WHERE action = 'saveUserSettings' AND user_id = %1").arg(userId)));
            QVERIFY(q.next());
            const int rows = q.value(0).toInt();
            // Each save writes one audit row. Every acknowledged save did, and an unanswered one
            // may or may not have, so the count must lie between the two sums.
            QVERIFY2(rows >= counts.first && rows <= counts.second,
                     qPrintable(QStringLiteral("user %1: %2 audit rows for %3 acknowledged and %4 sent saves")
                                    .arg(userId).arg(rows).arg(counts.first).arg(counts.second)));
        }
        qInfo("%d status changes acknowledged, %d in the database; %d settings checked", acknowledged, changed, settingsChecked);
        // At least one status change must have been acknowledged, so the checks above tested
        // something.
        QVERIFY(acknowledged > 0);
        db.close();
    }
};

QTEST_GUILESS_MAIN(TestCluster)
#include "test_cluster.moc"
