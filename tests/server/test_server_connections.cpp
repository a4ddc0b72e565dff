// A real velaris-server and its connections: 200 workstations that each keep
// one connection open while 32 slow clients send a byte a second, a deadline
// for the whole request (headers and body), a kept connection idle between
// calls, HTTPS, and the client address a trusted balancer names.
#include "RawSoapClient.h"
#include "ServerProcess.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <poll.h>
#include <thread>

using namespace velaris;
using namespace velaris::test;

namespace {

QString loginXml(const QString &user, const QString &password)
{
    // User and password go into the XML unescaped. Only values without markup characters fit.
    return QStringLiteral("<params><username>%1</username><password>%2</password></params>").arg(user, password);
}

// Established connections whose local end is the port: the server's side of each.
int establishedAt(int port)
{
    // Counts rows across both Linux socket tables. Each row whose state column is "01"
    // (established) and whose local port equals the argument adds one.
    int n = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The first line of each table is a header, so mid(1) skips it.
        for (const QByteArray &line : f.readAll().split('\n').mid(1)) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // simplified() collapses the padding so the columns split on single spaces. Column 1
            // is "ADDR:PORT" with the port in hex. For example, port 8080 appears as "1F90", and
            // toInt(…, 16) gives 8080 back.
            if (cols.size() > 3 && cols[3] == "01" && cols[1].split(':').value(1).toInt(nullptr, 16) == port)
                ++n;
        }
    }
    return n;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the socket is closed and -1 is returned, which callers test as fd < 0.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `head` at once, then `trickle` a byte every interval until `stop`, the
// server closes, or the bytes run out; returns what the server answered.
QByteArray slowRequest(int port, const QByteArray &head, const QByteArray &trickle, std::chrono::milliseconds interval,
                       const std::atomic<bool> &stop, std::atomic<int> *connected = nullptr)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    // Incremented only after a successful connect. A test waiting on this counter therefore sees
    // clients that actually hold a connection.
    if (connected)
        ++*connected;
    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
    QByteArray answer;
    for (char c : trickle) {
        if (stop)
            break;
        // A failed send means the server has closed the connection, so the trickle ends.
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
            break;
        // Waits up to one interval for data after each byte. Readable means either an answer or a
        // close (recv returns 0), and both end the loop. Only the first chunk, at most 4096 bytes,
        // is kept.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(interval.count())) > 0) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                answer.append(buf, qsizetype(n));
            break;
        }
    }
    ::close(fd);
    return answer;
}

// The head has no blank line after its headers. Appended bytes therefore continue the header
// block, unless "Content-Length: …\r\n\r\n" is added, which ends it and starts a body.
const QByteArray kPostHead = "POST /WSTest/services/WSInterface HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";

// Nearest rank with rounding, clamped to the last index; an empty list gives 0. For five values, p
// = 0.95 gives 0.95·4 + 0.5 = 4.3, which is index 4. p = 0.5 gives 2.5, which is index 2.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1) + 0.5))];
}

} // namespace

// Each case starts its own server process and drives it over raw sockets or the SOAP client. Some
// cases inspect /proc for connection counts.
class TestServerConnections : public QObject
{
    Q_OBJECT

private slots:
    // Every workstation keeps its connection; 32 clients hold theirs with a
    // request that never completes. All 200 are served, each on its one connection.
    void twoHundredKeptConnections_andSlowClients_allServed()
    {
        ServerProcess server;
        // 2000 demo declarations give each search page real rows to return.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("2000")}), qPrintable(server.output()));
        const int port = server.port();
        // Only this one client signs in. Its cookie is handed to all 200 workstation threads, so
        // they share one session.
        RawSoapClient first(port);
        QString error;
        QVERIFY2(first.call("login", {loginXml(QStringLiteral("inspector"), server.password(QStringLiteral("inspector")))}, &error), qPrintable(error));
        const QByteArray cookie = first.cookie();
        QVERIFY(!cookie.isEmpty());

        // 16 send their headers a byte a second, 16 a header and then their body so.
        std::atomic<bool> stopSlow{false};
        std::atomic<int> slowConnected{0};
        std::vector<std::thread> slow;
        // The body announces 4000 bytes but trickles them one a second. None of these requests
        // completes while the test runs.
        const QByteArray bodyHead = kPostHead + "Content-Length: 4000\r\n\r\n";
        for (int i = 0; i < 32; ++i) {
            slow.emplace_back([&, i] {
                // Odd-numbered clients stretch one endless header line. Even-numbered ones
                // complete the headers and stretch the body.
                if (i % 2)
                    slowRequest(port, kPostHead, QByteArray(4000, 'x').prepend("X-Slow: "), std::chrono::seconds(1), stopSlow, &slowConnected);
                else
                    slowRequest(port, bodyHead, QByteArray(4000, '<'), std::chrono::seconds(1), stopSlow, &slowConnected);
            });
        }

        // 200 clients × 5 searches = 1000 timed calls, the count checked at the end.
        const int clients = 200, searches = 5;
        std::atomic<int> ready{0}, failures{0}, reconnects{0};
        std::atomic<bool> go{false};
        std::vector<std::vector<double>> times(clients);
        std::vector<QString> firstError(clients);
        std::vector<std::thread> threads;
        // A failed check leaves no thread behind.
        const auto joinAll = qScopeGuard([&] {
            go = true;
            stopSlow = true;
            for (auto *list : {&threads, &slow}) {
                for (std::thread &t : *list) {
                    if (t.joinable())
                        t.join();
                }
            }
        });
        for (int c = 0; c < clients; ++c) {
            // Each thread owns its client and writes only to slot c of times and firstError. The
            // vectors are sized before any thread starts, so no lock is needed.
            threads.emplace_back([&, c] {
                RawSoapClient ws(port);
                ws.setCookie(cookie);
                QString err;
                // Connected and one call answered before the searches begin.
                if (!ws.call("initialize", {}, &err)) {
                    ++failures;
                    firstError[size_t(c)] = err;
                }
                ++ready;
                while (!go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                for (int k = 0; k < searches; ++k) {
                    QElapsedTimer t;
                    t.start();
                    // c % 3 cycles the STATUS filter through 0, 1 and 2 across the clients.
                    const auto answer = ws.call("searchDeclaration",
                                                {QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><PAGE_SIZE>50</PAGE_SIZE>"
                                                                "<PAGE_NUM>1</PAGE_NUM><STATUS>%1</STATUS></SEARCH>").arg(c % 3),
                                                 QString()},
                                                &err);
                    times[size_t(c)].push_back(double(t.nsecsElapsed()) / 1e6);
                    // A search fails if the call itself failed, the answer carries an error, or no
                    // DECLARATION element came back.
                    if (!answer || !AnswerDoc(*answer).error().isEmpty() || !answer->contains(QLatin1String("<DECLARATION>"))) {
                        ++failures;
                        if (firstError[size_t(c)].isEmpty())
                            firstError[size_t(c)] = answer ? answer->left(200) : err;
                    }
                }
                // More than one opened connection means the client had to reconnect during its
                // calls.
                if (ws.connectionsOpened() != 1)
                    ++reconnects;
            });
        }
        // Waits up to 120 s until all 200 have answered once and all 32 slow clients are
        // connected.
        QTRY_VERIFY_WITH_TIMEOUT(ready == clients && slowConnected == 32, 120000);
        // Every workstation and every slow client holds its connection now.
        const int open = establishedAt(port);
        // At least, not exactly: other connections to the port, such as the sign-in client's, may
        // also be established.
        QVERIFY2(open >= clients + 32, qPrintable(QString::number(open)));
        go = true;
        for (std::thread &t : threads)
            t.join();
        // The slow threads are stopped only after every search has finished, so they keep the
        // server busy throughout. Each leaves within one poll interval of a second.
        stopSlow = true;
        for (std::thread &t : slow)
            t.join();
        std::vector<double> all;
        for (const auto &v : times)
            all.insert(all.end(), v.begin(), v.end());
        qInfo("%d kept connections and 32 slow clients: %zu searches, p50 %.1f ms, p95 %.1f ms, max %.1f ms", clients, all.size(),
              percentile(all, 0.5), percentile(all, 0.95), percentile(all, 1.0));
        // Only the first recorded error is printed, to keep the message readable.
        const auto failed = std::find_if(firstError.begin(), firstError.end(), [](const QString &e) { return !e.isEmpty(); });
        QVERIFY2(failures == 0, qPrintable(failed == firstError.end() ? QString() : *failed));
        QCOMPARE(reconnects.load(), 0);
        QCOMPARE(int(all.size()), clients * searches);
    }

    // A request must be complete within request_seconds of its first byte,
    // however steadily its bytes arrive.
    void wholeRequestUnderOneDeadline_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("trickle");
        // The header line never ends. Only the request deadline can stop it.
        QTest::newRow("headers a byte at a time") << kPostHead << QByteArray(100, 'x').prepend("X-Slow: ");
        // The headers end and a 100-byte body is announced, then sent a byte at a time.
        QTest::newRow("body a byte at a time") << kPostHead + "Content-Length: 100\r\n\r\n" << QByteArray(100, '<');
    }
    void wholeRequestUnderOneDeadline()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, trickle);
        ServerProcess server;
        // The request deadline is set to 5 s.
        QVERIFY(server.start({}, QStringLiteral("[server]\nrequest_seconds=5\n")));
        QElapsedTimer t;
        t.start();
        std::atomic<bool> stop{false};
        // With 500 ms between bytes, 100 bytes would take about 50 s. A 408 therefore has to come
        // from the deadline and not from the end of the bytes.
        const QByteArray answer = slowRequest(server.port(), head, trickle, std::chrono::milliseconds(500), stop);
        QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
        // The lower bound, 4.5 s, shows the server did not answer before its 5 s deadline. The
        // upper bound allows for start-up and scheduling.
        QVERIFY2(t.elapsed() >= 4500 && t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
    }

    // The request deadline does not reach into the idle time of a kept
    // connection: a workstation that pauses between calls keeps its connection.
    void keptConnection_idleLongerThanARequest_staysOpen()
    {
        ServerProcess server;
        QVERIFY(server.start({}, QStringLiteral("[server]\nrequest_seconds=5\n")));
        RawSoapClient ws(server.port());
        QString error;
        QVERIFY2(ws.call("initialize", {}, &error), qPrintable(error));
        // The 7 s pause is longer than the 5 s request deadline.
        QTest::qWait(7000);
        QVERIFY2(ws.call("initialize", {}, &error), qPrintable(error));
        // A second opened connection would mean the idle connection had been dropped.
        QCOMPARE(ws.connectionsOpened(), 1);
    }

    void https_signInAndCall()
    {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                                  QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                                  QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                                                  QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                                  QStringLiteral("subjectAltName=IP:127.0.0.1")});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--cert"), cert, QStringLiteral("--key"), key}), qPrintable(server.output()));
        TWSInterface ws;
        // The client trusts exactly the generated certificate as its authority.
        ws.HTTPWebNode().caFile = cert;
        ws.setURL(QStringLiteral("https://127.0.0.1:%1/WSTest/services/WSInterface").arg(server.port()));
        const QString uid = signIn(ws, QStringLiteral("inspector"), server.password(QStringLiteral("inspector")));
        QVERIFY(!uid.isEmpty());
        const AnswerDoc settings(ws.getUserSettings(QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid)));
        QVERIFY(settings.ok());
        QCOMPARE(settings.error(), QString());
        // A plain HTTP request to the TLS port gets no answer.
        RawSoapClient plain(server.port());
        QString error;
        QVERIFY(!plain.call("initialize", {}, &error));
    }

    // Failures counted by address: the address a trusted balancer names in
    // the last X-Forwarded-For, the connection's own address otherwise.
    void clientAddress_fromTrustedBalancerOnly_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QList<QByteArray>>("failingFrom");
        QTest::addColumn<bool>("otherAddressLocked");
        const QList<QByteArray> one{"X-Forwarded-For: 10.1.1.1"};
        QTest::newRow("trusted: the balancer's address counts") << true << one << false;
        QTest::newRow("trusted: a forged header before the balancer's")
            << true << QList<QByteArray>{"X-Forwarded-For: 10.1.1.2", "X-Forwarded-For: 10.1.1.9, 10.1.1.1"} << false;
        QTest::newRow("not trusted: the header is ignored") << false << one << true;
    }
    void clientAddress_fromTrustedBalancerOnly()
    {
        QFETCH(bool, trusted);
        QFETCH(QList<QByteArray>, failingFrom);
        QFETCH(bool, otherAddressLocked);
        ServerProcess server;
        // Three failures per address are allowed before the fourth is throttled.
        QString config = QStringLiteral("[server]\nlogin_failures_per_address=3\n");
        if (trusted)
            config += QStringLiteral("trusted_proxies=127.0.0.1\n");
        QVERIFY(server.start({}, config));
        const QString wrong = QStringLiteral("Неверное имя пользователя или пароль");
        const QString throttled = QStringLiteral("Слишком много неудачных попыток входа");
        // A new client for each attempt. It returns the answer's error text, or the transport
        // error when no answer came.
        auto login = [&](const QList<QByteArray> &headers, const QString &user) {
            RawSoapClient ws(server.port());
            ws.setExtraHeaders(headers);
            QString error;
            const auto answer = ws.call("login", {loginXml(user, QStringLiteral("wrong"))}, &error);
            return answer ? AnswerDoc(*answer).error() : error;
        };
        // Three wrong passwords, each under a different user name, so only the address repeats.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(login(failingFrom, QStringLiteral("nobody%1").arg(i)), wrong);
        QVERIFY(login({"X-Forwarded-For: 10.1.1.1"}, QStringLiteral("nobody9")).startsWith(throttled));
        const QString other = login({"X-Forwarded-For: 10.1.1.2"}, QStringLiteral("nobody8"));
        QVERIFY2(otherAddressLocked ? other.startsWith(throttled) : other == wrong, qPrintable(other));
    }
};

QTEST_GUILESS_MAIN(TestServerConnections)
#include "test_server_connections.moc"
