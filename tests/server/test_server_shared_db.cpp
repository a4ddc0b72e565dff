// Several velaris-server processes on one database (one SQLite file here;
// one PostgreSQL schema under scripts/with-postgres.sh): started together
// they migrate and seed once; the sign-in throttle counts on all of them and
// across restarts; a process keeps to its connection pool; after a database
// restart the next call works.
#include "ServerProcess.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace velaris;
using namespace velaris::test;

namespace {

const QString kWrongPassword = QStringLiteral("Неверное имя пользователя или пароль");
const QString kThrottled = QStringLiteral("Слишком много неудачных попыток входа");
const QString kDatabaseError = QStringLiteral("Ошибка базы данных сервера. Повторите операцию позже.");

QString searchCount(TWSInterface &ws, const QString &uid, int srchType)
{
    const AnswerDoc a(ws.searchDeclaration(
        QStringLiteral("<SEARCH><SRCH_TYPE>%1</SRCH_TYPE><RESULT_TYPE>2</RESULT_TYPE></SEARCH>").arg(srchType),
        QStringLiteral("<user_id>%1</user_id>").arg(uid)));
    return a.error().isEmpty() ? a.value("count") : a.error();
}

// Open descriptors of the process that name the SQLite file itself: one per connection.
int sqliteConnections(qint64 pid, const QString &file)
{
    int n = 0;
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(pid));
    while (it.hasNext()) {
        it.next();
        if (QFileInfo(it.filePath()).symLinkTarget() == QFileInfo(file).absoluteFilePath())
            ++n;
    }
    return n;
}

bool onPostgres() { return qEnvironmentVariable("VELARIS_TEST_DB") == QLatin1String("postgres"); }

// scripts/with-postgres.sh names a script that stops, starts or restarts its cluster.
bool pgControl(const QString &action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(qEnvironmentVariable("VELARIS_TEST_PG_CONTROL"), {action});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestServerSharedDb : public QObject
{
    Q_OBJECT

private slots:
    // Three processes started at the same moment on an empty database: one
    // migrates and seeds, the others wait for it and find everything made.
    void startedTogether_migrateAndSeedOnce()
    {
        ServerProcess a, b, c;
        const QStringList seed{QStringLiteral("--seed-demo"), QStringLiteral("150")};
        QVERIFY(a.start(seed, {}, 180000, true, false));
        QVERIFY(b.startBeside(a, seed, 180000, false));
        QVERIFY(c.startBeside(a, seed, 180000, false));
        QVERIFY2(a.waitStarted(), qPrintable(a.output()));
        QVERIFY2(b.waitStarted(), qPrintable(b.output()));
        QVERIFY2(c.waitStarted(), qPrintable(c.output()));
        // One set of demo users (the file lists each once) and one set of declarations.
        QFile file(QDir(a.dataDir()).filePath(QStringLiteral("demo-passwords.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).count(QRegularExpression(QStringLiteral("^\\s+admin\\s"), QRegularExpression::MultilineOption)), 1);
        for (ServerProcess *s : {&a, &b, &c}) {
            TWSInterface ws;
            ws.setURL(s->url());
            const QString uid = signIn(ws, QStringLiteral("admin"), a.password(QStringLiteral("admin")));
            QVERIFY(!uid.isEmpty());
            QCOMPARE(searchCount(ws, uid, 1).toInt() + searchCount(ws, uid, 2).toInt(), 150);
        }
    }

    // Wrong passwords for one name sent at once by clients of three
    // processes: the limit of them is checked, the rest refused unchecked,
    // and the lock holds on every process and after a restart.
    void concurrentWrongPasswords_countedAcrossProcesses()
    {
        ServerProcess a, b, c;
        QVERIFY2(a.start({}), qPrintable(a.output()));
        QVERIFY(b.startBeside(a));
        QVERIFY(c.startBeside(a));
        const QList<ServerProcess *> servers{&a, &b, &c};
        const int clients = 30;
        std::atomic<int> ready{0};
        std::vector<QString> errors(clients);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                TWSInterface ws;
                ws.setURL(servers[i % 3]->url());
                ws.initialize(); // connected before the race starts
                ++ready;
                while (ready < clients)
                    std::this_thread::yield();
                try {
                    signIn(ws, QStringLiteral("inspector2"), QStringLiteral("guess%1").arg(i), &errors[size_t(i)]);
                } catch (const std::exception &e) {
                    errors[size_t(i)] = QString::fromUtf8(e.what());
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        int checked = 0, throttled = 0;
        for (const QString &e : errors) {
            if (e == kWrongPassword)
                ++checked;
            else if (e.startsWith(kThrottled))
                ++throttled;
            else
                QFAIL(qPrintable(QStringLiteral("unexpected answer: ") + e));
        }
        QCOMPARE(checked, 5);
        QCOMPARE(throttled, clients - 5);
        const QString right = a.password(QStringLiteral("inspector2"));
        for (ServerProcess *s : servers) {
            TWSInterface ws;
            ws.setURL(s->url());
            QString error;
            QVERIFY(signIn(ws, QStringLiteral("inspector2"), right, &error).isEmpty());
            QVERIFY2(error.startsWith(kThrottled), qPrintable(error));
        }
        QVERIFY(b.restart());
        TWSInterface ws;
        ws.setURL(b.url());
        QString error;
        QVERIFY(signIn(ws, QStringLiteral("inspector2"), right, &error).isEmpty());
        QVERIFY2(error.startsWith(kThrottled), qPrintable(error));
        // Another name is not held up.
        QVERIFY(!signIn(ws, QStringLiteral("inspector"), a.password(QStringLiteral("inspector"))).isEmpty());
    }

    // Many clients at once on a process with two database connections: every
    // call is answered, and no more than two connections are ever open.
    void manyClients_fewConnections()
    {
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("300"), QStringLiteral("--db-pool"), QStringLiteral("2")}),
                 qPrintable(server.output()));
        const QString password = server.password(QStringLiteral("inspector"));
        const int clients = 16;
        std::atomic<int> failures{0}, peak{0};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                if (!onPostgres())
                    peak = std::max(peak.load(), sqliteConnections(server.pid(), QDir(server.dataDir()).filePath(QStringLiteral("velaris.sqlite"))));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                try {
                    TWSInterface ws;
                    ws.setURL(server.url());
                    const QString uid = signIn(ws, QStringLiteral("inspector"), password);
                    for (int k = 0; k < 20; ++k) {
                        const AnswerDoc r(k % 2 ? ws.getUserSettings(QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid))
                                                : ws.saveUserSettings(QStringLiteral("<params><user_id>%1</user_id><C%2>%3|0|1</C%2></params>")
                                                                          .arg(uid).arg(i).arg(k)));
                        if (uid.isEmpty() || !r.ok() || !r.error().isEmpty())
                            ++failures;
                    }
                } catch (const std::exception &) {
                    ++failures;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        done = true;
        watcher.join();
        QCOMPARE(failures.load(), 0);
        if (!onPostgres()) {
            QVERIFY(peak > 0);
            QVERIFY2(peak <= 2, qPrintable(QString::number(peak)));
        }
    }

    // PostgreSQL restarted under a running server: a call during the outage
    // gets the Russian refusal, and once the database is back every call
    // works, also on the connections the pool had opened before.
    void databaseRestart_nextCallsWork()
    {
        if (!onPostgres() || qEnvironmentVariable("VELARIS_TEST_PG_CONTROL").isEmpty())
            QSKIP("needs the PostgreSQL of scripts/with-postgres.sh");
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--db-pool"), QStringLiteral("4")}), qPrintable(server.output()));
        const QString password = server.password(QStringLiteral("inspector"));
        std::vector<std::unique_ptr<TWSInterface>> clients;
        QStringList uids;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<TWSInterface>());
            clients.back()->setURL(server.url());
            uids << signIn(*clients.back(), QStringLiteral("inspector"), password);
            QVERIFY(!uids.last().isEmpty());
        }
        auto settings = [&](int i) {
            return AnswerDoc(clients[size_t(i)]->getUserSettings(QStringLiteral("<params><user_id>%1</user_id></params>").arg(uids[i])));
        };
        // Four calls at once: the pool holds four open connections afterwards.
        auto fillPool = [&] {
            std::vector<std::thread> calls;
            for (int i = 0; i < 4; ++i)
                calls.emplace_back([&, i] { settings(i); });
            for (std::thread &t : calls)
                t.join();
        };
        fillPool();
        QVERIFY(pgControl(QStringLiteral("stop")));
        const AnswerDoc during = settings(0);
        QVERIFY(during.ok());
        QCOMPARE(during.error(), kDatabaseError);
        QVERIFY(pgControl(QStringLiteral("start")));
        fillPool();
        QVERIFY(pgControl(QStringLiteral("restart")));
        const AnswerDoc first = settings(1);
        QVERIFY(first.ok());
        QVERIFY2(first.error().isEmpty() || first.error() == kDatabaseError, qPrintable(first.error()));
        for (int k = 0; k < 12; ++k) {
            const AnswerDoc next = settings(k % 4);
            QVERIFY(next.ok());
            QVERIFY2(next.error().isEmpty(), qPrintable(next.error()));
        }
        QCOMPARE(QString::fromUtf8(AnswerDoc(clients[0]->initialize()).root().text().get()), QStringLiteral("OK"));
    }
};

QTEST_GUILESS_MAIN(TestServerSharedDb)
#include "test_server_shared_db.moc"
