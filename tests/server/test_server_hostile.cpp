// A real velaris-server against requests that cost it without giving
// anything: bodies before a session, bodies that say more than they carry,
// element bombs, junk in the search, text that is not XML.
#include "ServerProcess.h"

#include <QFile>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velaris;
using namespace velaris::test;

namespace {

// The peak resident memory of a process, in kB (VmHWM of /proc).
qint64 peakKb(qint64 pid)
{
    // This is Linux only. The line reads like "VmHWM:    12345 kB": mid(6) drops the label, and
    // the first token after trimming is the number. It returns -1 if the file cannot be read or
    // has no such line.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Sends raw bytes to the port and returns what comes back within the time.
QByteArray rawExchange(int port, const QByteArray &request, int waitMs)
{
    // A raw socket lets the test send headers that do not match the body. Only one recv of up to
    // 4096 bytes is made, so just the first part of the answer is returned. It is empty if the
    // connection fails or nothing arrives in time.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        // For example, 10000 ms becomes {10 s, 0 µs} and 1500 ms becomes {1 s, 500000 µs}. The
        // receive timeout is set after the send, so it bounds only the wait for the answer.
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer = QByteArray(buf, int(n));
    }
    ::close(fd);
    return answer;
}

QString searchWith(const QString &controls)
{
    return QStringLiteral("<SEARCH>%1</SEARCH>").arg(controls);
}

} // namespace

class TestServerHostile : public QObject
{
    Q_OBJECT

private:
    ServerProcess server;
    TWSInterface ws;
    QString uid;

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("60")}), qPrintable(server.output()));
        ws.setURL(server.url());
        uid = signIn(ws, QStringLiteral("admin"), server.password(QStringLiteral("admin")));
        QVERIFY(!uid.isEmpty());
    }

    // A body announced as 100 MB that never comes is refused at once, not waited for.
    void announcedHugeBody_refusedUpFront()
    {
        QElapsedTimer t;
        t.start();
        const QByteArray answer = rawExchange(server.port(),
                                              "POST /WSTest/services/WSInterface HTTP/1.1\r\nHost: x\r\n"
                                              "Content-Type: text/xml\r\nContent-Length: 104857600\r\n\r\n",
                                              10000);
        // The 413 status must come back within 5 s, well before the 10 s receive timeout, even
        // though no body bytes were sent.
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
        QVERIFY(t.elapsed() < 5000);
    }

    // Millions of empty elements, gzip-compressed to little, without a session:
    // refused after the first 64 KiB, and the server's memory hardly moves.
    void elementBombWithoutSession_refusedCheaply()
    {
        const qint64 before = peakKb(server.pid());
        QVERIFY(before > 0);
        QByteArray bomb = "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><x>";
        // 63 << 20 is 66060288 'a' bytes. Each "aaaa" becomes "<a/>", which has the same length,
        // giving 16515072 empty elements.
        bomb += QByteArray(63 << 20, 'a').replace(QByteArray("aaaa"), QByteArray("<a/>"));
        bomb += "</x></soapenv:Body></soapenv:Envelope>";
        TWSInterface anonymous;
        anonymous.setURL(server.url());
        try {
            // Execute must throw; returning at all means the server accepted the body.
            anonymous.HTTPWebNode().Execute(bomb);
            QFAIL("the bomb was taken");
        } catch (const ESOAPHTTPException &e) {
            QCOMPARE(e.statusCode(), 413);
        }
        // This frees the test's own copy of the bomb, which takes no part in the server's figure
        // read next.
        bomb.clear();
        const qint64 after = peakKb(server.pid());
        qInfo("server peak memory: %lld kB before, %lld kB after the bomb", before, after);
        // 8 * 1024 kB is 8 MiB, the most the server's peak may grow.
        QVERIFY2(after - before < 8 * 1024, qPrintable(QString::number(after - before)));
        // The server answers as before.
        QCOMPARE(AnswerDoc(ws.initialize()).root().text().get(), "OK");
    }

    // Inside a session the element count is capped before a DOM is built.
    void elementCountCapped_insideASession()
    {
        QString params = QStringLiteral("<params><user_id>%1</user_id>").arg(uid);
        // 300000 'x' characters each become "<a/>", which puts 300000 empty elements inside
        // params.
        params += QString(300000, QLatin1Char('x')).replace(QLatin1String("x"), QLatin1String("<a/>"));
        params += QStringLiteral("</params>");
        // The oversized request gets the usual parameter-format error, not a separate message of
        // its own.
        QCOMPARE(AnswerDoc(ws.saveUserSettings(params)).error(), QStringLiteral("Неверный формат параметров запроса"));
    }

    void notXml_faultSaysTheRequestIsNotXml()
    {
        // The transport hands a fault's envelope back or throws with its text.
        QString answer;
        try {
            answer = QString::fromUtf8(ws.HTTPWebNode().Execute("this is not a SOAP envelope"));
        } catch (const ESOAPHTTPException &e) {
            QCOMPARE(e.statusCode(), 500);
            answer = QString::fromUtf8(e.what());
        }
        QVERIFY2(answer.contains(QStringLiteral("Запрос не является документом XML")), qPrintable(answer));
        // The answer must carry the not-XML text and must not contain "Ответ сервера".
        QVERIFY(!answer.contains(QStringLiteral("Ответ сервера")));
    }

    void searchJunk_refused_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("error");
        // 100 × 42949673 = 4294967300, just over 2^32 = 4294967296.
        QTest::newRow("page number that wraps around") << searchWith("<PAGE_SIZE>100</PAGE_SIZE><PAGE_NUM>42949673</PAGE_NUM>")
                                                       << "Неверное значение условия поиска PAGE_NUM: \"42949673\"";
        QTest::newRow("negative page size") << searchWith("<PAGE_SIZE>-1</PAGE_SIZE>") << "Неверное значение условия поиска PAGE_SIZE: \"-1\"";
        QTest::newRow("page size above the row limit") << searchWith("<PAGE_SIZE>100001</PAGE_SIZE>") << "Неверное значение условия поиска PAGE_SIZE: \"100001\"";
        QTest::newRow("page zero") << searchWith("<PAGE_SIZE>10</PAGE_SIZE><PAGE_NUM>0</PAGE_NUM>") << "Неверное значение условия поиска PAGE_NUM: \"0\"";
        QTest::newRow("search kind") << searchWith("<SRCH_TYPE>abc</SRCH_TYPE>") << "Неверное значение условия поиска SRCH_TYPE: \"abc\"";
        QTest::newRow("result kind") << searchWith("<RESULT_TYPE>9</RESULT_TYPE>") << "Неверное значение условия поиска RESULT_TYPE: \"9\"";
        QTest::newRow("additional sheets") << searchWith("<NDS_DECL_ADD>5</NDS_DECL_ADD>") << "Неверное значение условия поиска NDS_DECL_ADD: \"5\"";
        QTest::newRow("registration number") << searchWith("<P2_REG_NUM_FROM>12a</P2_REG_NUM_FROM>") << "Неверное значение условия поиска P2_REG_NUM_FROM: \"12a\"";
        QTest::newRow("status") << searchWith("<STATUS>4 OR 1</STATUS>") << "Неверное значение условия поиска STATUS: \"4 OR 1\"";
        QTest::newRow("region") << searchWith("<REGION>5%</REGION>") << "Неверное значение условия поиска REGION: \"5%\"";
        // 100 × 21474836 = 2147483600, which stays under 2^31 − 1 = 2147483647. It is accepted and
        // finds no rows.
        QTest::newRow("last whole page is fine") << searchWith("<PAGE_SIZE>100</PAGE_SIZE><PAGE_NUM>21474836</PAGE_NUM>") << "";
    }
    void searchJunk_refused()
    {
        QFETCH(QString, search);
        QFETCH(QString, error);
        const AnswerDoc a(ws.searchDeclaration(search, QStringLiteral("<user_id>%1</user_id>").arg(uid)));
        // Even a refused search must come back as a well-formed answer, with the refusal in its
        // error text.
        QVERIFY(a.ok());
        QCOMPARE(a.error(), error);
        if (error.isEmpty())
            QVERIFY(a.root().children("DECLARATION").empty());
    }
};

QTEST_GUILESS_MAIN(TestServerHostile)
#include "test_server_hostile.moc"
