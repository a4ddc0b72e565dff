// The service client against a real HTTP server on loopback: what goes on the
// wire, how answers and failures come back, the call convention.
#include "TestHome.h"
#include "RecordingHttpServer.h"
#include "RecordingMessenger.h"

#include "base/DataModule.h"
#include "service/ServiceCall.h"
#include "service/SoapTransport.h"
#include "service/WSInterface.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <sstream>

using namespace velaris;

namespace {

// A getSetting request whose envelope is exactly `size` bytes.
QString paramsForEnvelopeOf(qsizetype size)
{
    // Measures the fixed part of a getSetting envelope by building it with an empty argument, so
    // padding the argument with size minus that overhead ASCII 'x' characters gives an envelope of
    // exactly size bytes; with an overhead of 300, a size of 2048 asks for 1748 characters. Every
    // size asked for must exceed the overhead.
    const TOperationDef &op = *findOperation(u"getSetting");
    const qsizetype overhead = soap::buildRequest(op, {QString()}).size();
    return QString(size - overhead, QLatin1Char('x'));
}

QString readAll(const QString &path)
{
    QFile f(path);
    // Both a missing file and an empty one give an empty string, so callers compare content only.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// QtTest calls init before each test function and cleanup after it, so every function and every
// data row gets a fresh home directory, data module, messenger and recording HTTP server on
// loopback.
class TestServiceClient : public QObject
{
    Q_OBJECT

private slots:
    // Builds the per-test objects; the order matters, because the data module is made from options
    // that point into the new temporary home.
    void init();
    void cleanup();

    void compressionThreshold_data();
    void compressionThreshold();
    void gzipHeader();
    void answerEncodings_data();
    void answerEncodings();
    void transportErrors_data();
    void transportErrors();
    void faultUnder500();
    void escapedCommentRoundTrip();
    void answerConvention_data();
    void answerConvention();
    void infoAfterTheCaller_data();
    void infoAfterTheCaller();
    void serviceStopped();
    void contextWithoutDataModule();
    void connectionKeptAndReopened();
    void sessionCookie();
    void idleTimeout();
    void paramShapes();
    void getSettings();
    void plainHttpWarning_data();
    void plainHttpWarning();
    void tlsVerified_data();
    void tlsVerified();

private:
    // The data module's files, including its error log, live in this temporary home; m_messages
    // records what the client would have shown to the user.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<RecordingMessenger> m_messages;
    std::unique_ptr<RecordingHttpServer> m_server;
};

void TestServiceClient::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    const TDMTv::Options o = optionsFor(m_home->path());
    m_dm = std::make_unique<TDMTv>(o);
    // User 17 is the id that the params documents checked in escapedCommentRoundTrip and
    // getSettings must carry.
    m_dm->setUserId(QStringLiteral("17"));
    m_messages = std::make_unique<RecordingMessenger>();
    m_server = std::make_unique<RecordingHttpServer>();
    // A zero port means the server could not bind, and the test function stops here instead of
    // failing later with a transport error.
    QVERIFY(m_server->port() > 0);
}

void TestServiceClient::cleanup()
{
    // Releases in the reverse order of init, so the data module goes before the temporary
    // directory whose path it was given.
    m_server.reset();
    m_messages.reset();
    m_dm.reset();
    m_home.reset();
}

// The first two rows pin the boundary: a 2048-byte envelope goes plain and a 2049-byte one goes
// gzip. The other two rows check sizes well away from it.
void TestServiceClient::compressionThreshold_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("2048 plain") << 2048 << false;
    QTest::newRow("2049 gzip") << 2049 << true;
    QTest::newRow("small") << 400 << false;
    QTest::newRow("large") << 200000 << true;
}

void TestServiceClient::compressionThreshold()
{
    QFETCH(int, size);
    QFETCH(bool, compressed);
    TWSInterface ws;
    ws.setURL(m_server->url());
    const QString params = paramsForEnvelopeOf(size);
    const QByteArray envelope = soap::buildRequest(*findOperation(u"getSetting"), {params});
    // Confirms the padding hit its target before anything is sent, so a wrong row cannot pass by
    // accident.
    QCOMPARE(envelope.size(), size);

    // With no handler set, the recording server answers with <result/>.
    QCOMPARE(ws.getSetting(params), QStringLiteral("<result/>"));
    const auto hits = m_server->takeHits();
    QCOMPARE(hits.size(), size_t(1));
    const auto &h = hits[0];
    // SOAPAction is the quoted word gzip for plain and compressed bodies alike.
    QCOMPARE(h.soapAction, std::string("\"gzip\""));
    // The recorded body is taken after the server's own decompression, so equality proves that
    // compression loses nothing.
    QCOMPARE(h.body, envelope); // what the server reads, after its own decompression
    if (compressed) {
        // A compressed request carries no Content-Type. Its Content-Length must equal the size of
        // a fresh gzipCompress of the same envelope, which holds only because compression gives
        // the same bytes for the same input (zero modification time, see gzipHeader).
        QVERIFY(!h.hasContentType);
        QCOMPARE(h.contentEncoding, std::string("gzip"));
        QCOMPARE(h.contentLength, std::to_string(gzipCompress(envelope).size()));
        QVERIFY(std::stoi(h.contentLength) < size);
    } else {
        // A plain request is sent as text/xml, and its length is the envelope's own size.
        QCOMPARE(h.contentType, std::string("text/xml"));
        QVERIFY(h.contentEncoding.empty());
        QCOMPARE(h.contentLength, std::to_string(size));
    }
}

// Checks the fixed gzip header: the two magic bytes, method 8, no flags and a zero modification
// time. The zero time keeps the output equal for equal input.
void TestServiceClient::gzipHeader()
{
    const QByteArray data = QByteArray("<a>") + QByteArray(5000, 'z') + "</a>";
    const QByteArray gz = gzipCompress(data);
    // Ten header bytes plus an eight-byte trailer make 18, so anything longer also holds
    // compressed data.
    QVERIFY(gz.size() > 18);
    QCOMPARE(quint8(gz[0]), quint8(0x1f));
    QCOMPARE(quint8(gz[1]), quint8(0x8b));
    QCOMPARE(quint8(gz[2]), quint8(8));    // deflate
    QCOMPARE(quint8(gz[3]), quint8(0));    // no name, no comment, no extra
    QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0')); // modification time 0
    QByteArray back;
    QVERIFY(gzipDecompress(gz, back));
    QCOMPARE(back, data);
    // Input without the gzip magic is refused.
    QVERIFY(!gzipDecompress(data, back));
    // Dropping the last 9 bytes removes the whole trailer and one more byte, so a truncated stream
    // must fail rather than yield partial data.
    QVERIFY(!gzipDecompress(gz.left(gz.size() - 9), back)); // truncated
}

// Each row pairs the Content-Encoding the server claims with what it really sends. In the last row
// it claims gzip but sends plain XML, and the text must still come back.
void TestServiceClient::answerEncodings_data()
{
    QTest::addColumn<QString>("encoding"); // what the server claims
    QTest::addColumn<bool>("compress");    // what it really does
    QTest::newRow("plain, no Content-Encoding") << QString() << false;
    QTest::newRow("gzip") << "gzip" << true;
    QTest::newRow("x-gzip, capitals") << "X-GZIP" << true;
    QTest::newRow("gzip claimed, not compressed") << "gzip" << false;
}

void TestServiceClient::answerEncodings()
{
    QFETCH(QString, encoding);
    QFETCH(bool, compress);
    // The expected text holds Cyrillic letters and an escaped ampersand, so it must return byte
    // for byte, neither unescaped nor re-encoded.
    const QString text = QStringLiteral("<result><value>Ёж &amp; ёлка</value></result>");
    // The handler captures encoding and compress by reference; it runs on the server's thread
    // during the call below, while both are still in scope.
    m_server->setHandler([&](const httplib::Request &, httplib::Response &res) {
        QByteArray body = soap::buildResponse(*findOperation(u"getClassif"), text);
        if (compress)
            body = gzipCompress(body);
        if (!encoding.isEmpty())
            res.set_header("Content-Encoding", encoding.toStdString());
        res.set_content(body.toStdString(), "text/xml");
    });
    TWSInterface ws;
    ws.setURL(m_server->url());
    QCOMPARE(ws.getClassif(QStringLiteral("countries")), text);
}

// Where expected holds %1, the URL used is put in its place. A status of 0 marks the rows that
// fail before any HTTP answer arrives.
void TestServiceClient::transportErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("scheme"); // replaces http
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("expected"); // %1: the URL
    QTest::addColumn<int>("status");

    QTest::newRow("404") << "/missing" << QString() << QString() << "Not Found (404) - '%1'" << 404;
    QTest::newRow("text/html") << "/ws" << QString() << "text/html; charset=UTF-8"
                               << "Received content of invalid Content-Type setting: text/html; charset=UTF-8 - SOAP expects \"text/xml\""
                               << 200;
    // A mixed-case Text/Plain is refused as well, and the message repeats the header exactly as it
    // was received.
    QTest::newRow("text/plain") << "/ws" << QString() << "Text/Plain"
                                << "Received content of invalid Content-Type setting: Text/Plain - SOAP expects \"text/xml\"" << 200;
    QTest::newRow("scheme") << "/ws" << "ftp" << QString()
                            << "Invalid url '%1' - only supports 'http' and 'https' schemes" << 0;
    QTest::newRow("no address") << QString() << QString() << QString()
                                << "No WSDL or URL property was set in the THTTPRIO component. You must set the WSDL or "
                                   "URL property before invoking the Web Service"
                                << 0;
}

void TestServiceClient::transportErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, scheme);
    QFETCH(QString, contentType);
    QFETCH(QString, expected);
    QFETCH(int, status);
    // Only the Content-Type rows need a handler. The 404 row relies on the recording server not
    // serving /missing.
    if (!contentType.isEmpty())
        m_server->setHandler([&](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>Proxy error</html>", contentType.toStdString());
        });
    // With no path the URL stays empty. Otherwise the first four characters, http, give way to the
    // row's scheme, for example ftp.
    QString url = path.isEmpty() ? QString() : m_server->url(path.toLatin1().constData());
    if (!scheme.isEmpty())
        url.replace(0, 4, scheme);
    TWSInterface ws;
    ws.setURL(url);
    try {
        // initialize is the simplest call. Any failure must arrive as ESOAPHTTPException; another
        // exception type escapes and fails the test.
        ws.initialize();
        QFAIL("no error");
    } catch (const ESOAPHTTPException &e) {
        QCOMPARE(e.message(), expected.contains(QLatin1String("%1")) ? expected.arg(url) : expected);
        QCOMPARE(e.statusCode(), status);
    }
}

// Under status 500, a SOAP fault becomes the exception message as written. A 500 with no fault
// must give the HTTP status text instead.
void TestServiceClient::faultUnder500()
{
    m_server->setHandler([](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content(soap::buildFault(QStringLiteral("Сессия закончилась, войдите снова")).toStdString(), "text/xml");
    });
    TWSInterface ws;
    ws.setURL(m_server->url());
    try {
        ws.searchDeclaration(QStringLiteral("<SEARCH/>"), UserParam(m_dm->UserId()));
        QFAIL("no error");
    } catch (const ESOAPHTTPException &e) {
        QCOMPARE(e.message(), QStringLiteral("Сессия закончилась, войдите снова"));
        QCOMPARE(e.statusCode(), 500);
    }

    // 500 without a fault: the HTTP error, not a parse error.
    m_server->setHandler([](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("oops", "application/octet-stream");
    });
    try {
        ws.initialize();
        QFAIL("no error");
    } catch (const ESOAPHTTPException &e) {
        QCOMPARE(e.message(), QStringLiteral("Internal Server Error (500) - '%1'").arg(m_server->url()));
    }
}

// The handler answers initialize directly. For any other call it parses the envelope, loads the
// first argument as an XML params document and echoes its comment inside a result; if either step
// fails, the 400 status makes the call fail.
void TestServiceClient::escapedCommentRoundTrip()
{
    // The service reads the comment from the params document and returns it.
    m_server->setHandler([](const httplib::Request &req, httplib::Response &res) {
        soap::TParsedRequest call;
        pugi::xml_document params;
        if (req.body.find(":initialize ") != std::string::npos)
            return RecordingHttpServer::answerResult(req, res, QStringLiteral("<r/>"));
        if (!soap::parseRequest(QByteArray::fromStdString(req.body), call, nullptr)
            || !params.load_string(call.args.value(0).toString().toStdString().c_str())) {
            res.status = 400;
            return;
        }
        pugi::xml_document answer;
        answer.append_child("result").append_child("comment").text().set(params.child("params").child_value("comment"));
        std::ostringstream out;
        answer.save(out, "", pugi::format_raw);
        res.set_content(soap::buildResponse(*call.op, QString::fromStdString(out.str())).toStdString(), "text/xml");
    });
    // The comment mixes raw markup characters with an entity that is already escaped, so every
    // layer of escaping shows up in the result.
    const QString comment = QStringLiteral("a < b && c > \"d\" 'e' &amp;");
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    TServiceAnswer answer;
    const QString params = TextParams({{QStringLiteral("user_id"), QStringLiteral("17")},
                                       {QStringLiteral("comment"), comment}});
    // TextParams escapes <, > and &, turning &amp; into &amp;amp;, and leaves quotes unchanged in
    // element text.
    QCOMPARE(params, QStringLiteral("<params><user_id>17</user_id><comment>a &lt; b &amp;&amp; c &gt; \"d\" "
                                    "'e' &amp;amp;</comment></params>"));
    QCOMPARE(client.Call(Op::addNotification, {params}, answer), int(csOk));
    // Reading the answer undoes exactly one level of escaping, so the comment comes back equal to
    // the original.
    QCOMPARE(answer.value(QStringLiteral("comment")), comment);
    // On the wire the params text is escaped once more inside the envelope.
    const auto hits = m_server->takeHits();
    // Without cfNoCheck, Call sends initialize before the operation, so a single call makes two
    // requests.
    QCOMPARE(hits.size(), size_t(2)); // initialize, then the operation
    // Inside the envelope each escape is escaped again: < becomes &lt; in the params and &amp;lt;
    // on the wire.
    QVERIFY(hits[1].body.contains("&lt;comment&gt;a &amp;lt; b &amp;amp;&amp;amp; c"));
    QVERIFY(m_messages->messages.isEmpty());
}

// Each row gives the result text, the status Call must return and the title|text of every message
// shown. error_msg is found at any depth and in any letter case. Once an error is present,
// info_msg is not shown. logic_msgs with children gives csLogicMsgs and shows nothing, and text
// that is not XML gives csCallFailed.
void TestServiceClient::answerConvention_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("shown"); // "title|text"

    QTest::newRow("plain success") << "<result>5</result>" << int(csOk) << QStringList();
    QTest::newRow("empty error_msg is success")
        << "<result><error_msg></error_msg><info_msg>Сохранено</info_msg></result>" << int(csOk)
        << QStringList{QStringLiteral("Информация|Сохранено")};
    QTest::newRow("error nested, capitals")
        << "<answer><a><b><c><ERROR_MSG>Нет прав на операцию</ERROR_MSG></c></b></a></answer>" << int(csError)
        << QStringList{QStringLiteral("Ошибка|Нет прав на операцию")};
    QTest::newRow("error and info: only the error")
        << "<r><Info_Msg>Готово</Info_Msg><x><Error_Msg>Декларация заблокирована</Error_Msg></x></r>" << int(csError)
        << QStringList{QStringLiteral("Ошибка|Декларация заблокирована")};
    QTest::newRow("logic messages") << "<r><logic_msgs><msg>Графа 5</msg></logic_msgs></r>" << int(csLogicMsgs)
                                    << QStringList();
    QTest::newRow("empty logic messages") << "<r><logic_msgs/></r>" << int(csOk) << QStringList();
    QTest::newRow("not xml") << "<result><unclosed></result>" << int(csCallFailed)
                             << QStringList{QStringLiteral("Ошибка|Ответ сервера не является документом XML: *")};
}

void TestServiceClient::answerConvention()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, shown);
    m_server->setReply(answer);
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    {
        TServiceAnswer a;
        // info_msg is only shown once the answer object is gone, so no Информация message may
        // appear while it is still in scope.
        QCOMPARE(client.Call(Op::saveDeclaration, {1, QStringLiteral("<doc/>"), client.UserParam()}, a), status);
        // info_msg waits until the caller is done with the answer.
        for (const auto &m : std::as_const(m_messages->messages))
            QVERIFY(m.title != QStringLiteral("Информация"));
    }
    QStringList got;
    for (const auto &m : std::as_const(m_messages->messages))
        got << m.title + QLatin1Char('|') + m.text;
    // A trailing "*" stands for the parser's own words.
    for (qsizetype i = 0; i < qMin(got.size(), shown.size()); ++i)
        if (shown[i].endsWith(QLatin1Char('*')) && got[i].startsWith(shown[i].chopped(1)))
            got[i] = shown[i];
    QCOMPARE(got, shown);

    // Quiet: nothing shown, the text handed over.
    m_messages->messages.clear();
    QString text;
    {
        TServiceAnswer a;
        // With cfQuiet and a text pointer, nothing is shown, the error text is handed to the
        // caller and the status is the same as for a shown call.
        QCOMPARE(client.Call(Op::saveDeclaration, {1, QString(), QString()}, a, cfQuiet, &text), status);
        // Taking the info keeps the answer's destructor from showing it, so the messenger stays
        // empty even for the info row.
        a.takeInfo(); // the caller deals with info_msg itself
    }
    QVERIFY(m_messages->messages.isEmpty());
    // Success rows and rows that show nothing expect an empty text; the others expect the text
    // part of their first message, so for the nested row that is Нет прав на операцию.
    const QString expected = shown.isEmpty() || status == csOk ? QString() : shown.first().section(QLatin1Char('|'), 1);
    QVERIFY2(expected.endsWith(QLatin1Char('*')) ? text.startsWith(expected.chopped(1)) : text == expected, qPrintable(text));
}

// The expected events list messages as title|text, mixed with markers for the caller's own steps
// in the order they happened.
void TestServiceClient::infoAfterTheCaller_data()
{
    QTest::addColumn<QString>("caller"); // what the caller does with the answer
    QTest::addColumn<QStringList>("events");
    QTest::newRow("nothing: shown when done") << "nothing" << QStringList{"handled", "Информация|Справочник загружен"};
    QTest::newRow("own text in front") << "prefix"
                                       << QStringList{"handled", "Информация|Загрузка завершена.\n\rСправочник загружен"};
    QTest::newRow("taken as a refusal") << "take" << QStringList{"handled", "Ошибка|Справочник загружен"};
    QTest::newRow("answer reused: shown before the next call")
        << "reuse" << QStringList{"handled", "Информация|Справочник загружен", "second call"};
}

void TestServiceClient::infoAfterTheCaller()
{
    QFETCH(QString, caller);
    QFETCH(QStringList, events);
    m_server->setReply(QStringLiteral("<result><count>3</count><info_msg>Справочник загружен</info_msg></result>"));
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    QStringList got;
    // take moves whatever has been shown into got and clears the record, so got keeps the true
    // order of messages and markers.
    auto take = [&] {
        for (const auto &m : std::as_const(m_messages->messages))
            got << m.title + u'|' + m.text;
        m_messages->messages.clear();
    };
    {
        TServiceAnswer answer;
        QCOMPARE(client.Call(Op::getClassif, {QStringLiteral("countries")}, answer), int(csOk));
        // Nothing has been shown yet when the call returns, so handled always comes first.
        take();
        got << QStringLiteral("handled");
        QCOMPARE(answer.value(u"count"), QStringLiteral("3"));
        if (caller == u"prefix") {
            // ShowInfo puts the caller's text in front of info_msg and shows it now. It returns
            // true here, where info_msg was present.
            QVERIFY(answer.ShowInfo(QStringLiteral("Загрузка завершена.\n\r")));
        } else if (caller == u"take") {
            ShowMsg(answer.takeInfo(), TMsgKind::Error);
            // takeInfo empties the pending info, so a second take returns nothing and the
            // destructor has nothing to show.
            QCOMPARE(answer.takeInfo(), QString()); // once
        } else if (caller == u"reuse") {
            m_server->setReply(QStringLiteral("<result/>"));
            // Reusing the answer for another call shows the first call's pending info before that
            // call. The second reply has no info_msg, so nothing more follows.
            QCOMPARE(client.Call(Op::getClassif, {QStringLiteral("units")}, answer), int(csOk));
            take();
            got << QStringLiteral("second call");
        }
    }
    // This last take collects what the answer's destructor showed after the scope closed.
    take();
    QCOMPARE(got, events);
}

// The server is destroyed so that nothing listens at the URL. The log is seeded with a line that
// has no line end, and the final check proves the new entry is appended after \r\n and does not
// overwrite the file.
void TestServiceClient::serviceStopped()
{
    const QString url = m_server->url();
    const int port = m_server->port();
    m_server.reset(); // nothing listens there now
    const QString log = m_dm->errorLogPath();
    QFile f(log);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("older line");
    f.close();

    TServiceClient client(m_dm->ServiceContext());
    client.BindService(url);
    TServiceAnswer answer;
    QCOMPARE(client.Call(Op::getInspections, {QStringLiteral("<search/>"), client.UserParam()}, answer), int(csUnreachable));

    // The detailed warning comes first, then the short error text.
    QCOMPARE(m_messages->messages.size(), 2);
    const auto warning = m_messages->messages[0];
    QCOMPARE(warning.title, QStringLiteral("Внимание"));
    // The user's line first, the library's text with the address below it.
    const QStringList lines = warning.text.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Не удалось подключиться к серверу 127.0.0.1:%1.").arg(port));
    QVERIFY2(lines[1].endsWith(QStringLiteral(" - URL:%1 - SOAPAction:gzip").arg(url)), qPrintable(warning.text));
    QCOMPARE(m_messages->messages[1].title, QStringLiteral("Ошибка"));
    QCOMPARE(m_messages->messages[1].text, QStringLiteral("Ошибка соединения с сервером"));
    // hides counts the messenger's hide requests, and the failed call makes exactly one.
    QCOMPARE(m_messages->hides, 1);
    QCOMPARE(readAll(log), QStringLiteral("older line\r\n") + warning.text);
}

// The context gives the client its user id, an error-log sink and a messenger, so the call below
// works with the data module and the server both released.
void TestServiceClient::contextWithoutDataModule()
{
    // Everything the client needs of the program is handed in: no data module.
    const QString url = m_server->url();
    m_server.reset();
    m_dm.reset();
    RecordingMessenger own(false);
    QStringList log;
    TServiceContext context;
    context.userId = [] { return QStringLiteral("5"); };
    context.appendErrorLog = [&log](const QString &text) { log << text; };
    context.messenger = &own;
    TServiceClient client(context);
    // UserParam wraps whatever the userId function returns in an operation element.
    QCOMPARE(client.UserParam(), QStringLiteral("<operation><user_id>5</user_id></operation>"));

    client.BindService(url);
    TServiceAnswer answer;
    QCOMPARE(client.Call(Op::getInspections, {QStringLiteral("<search/>"), client.UserParam()}, answer), int(csUnreachable));
    QCOMPARE(own.messages.size(), 2);
    QCOMPARE(own.messages[1].text, QStringLiteral("Ошибка соединения с сервером"));
    QCOMPARE(own.hides, 1);
    // The sink receives only the warning text; the \r\n seen before it in the file in
    // serviceStopped is not part of what the client hands over.
    QCOMPARE(log, QStringList{own.messages[0].text});
    // The messenger in force saw nothing.
    QVERIFY(m_messages->messages.isEmpty());
    QCOMPARE(m_messages->hides, 0);
}

// Four checked calls make eight requests: an initialize and the operation for each. All of them
// arrive from one remote port, which means one kept-alive TCP connection.
void TestServiceClient::connectionKeptAndReopened()
{
    const int port = m_server->port();
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    TServiceAnswer answer;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(client.Call(Op::getLoginMethod, {}, answer), int(csOk));
    auto hits = m_server->takeHits();
    QCOMPARE(hits.size(), size_t(8));
    for (const auto &h : hits)
        QCOMPARE(h.remotePort, hits[0].remotePort); // one TCP connection for all

    // The server closes the connection after an answer: the next call opens another.
    m_server->setHandler([](const httplib::Request &req, httplib::Response &res) {
        RecordingHttpServer::answerResult(req, res, QStringLiteral("<r/>"));
        res.set_header("Connection", "close");
    });
    QCOMPARE(client.ws().initialize(), QStringLiteral("<r/>"));
    m_server->setReply(QStringLiteral("<r/>"));
    QCOMPARE(client.ws().initialize(), QStringLiteral("<r/>"));
    hits = m_server->takeHits();
    QCOMPARE(hits.size(), size_t(2));
    QVERIFY(hits[0].remotePort != hits[1].remotePort);

    // The service goes away and comes back: one failure, then a new connection.
    m_server.reset();
    QCOMPARE(client.CheckConnection(), int(csUnreachable));
    m_server = std::make_unique<RecordingHttpServer>(port);
    // The new server must really hold the old port, or the reconnect below would not be tested.
    QCOMPARE(m_server->port(), port);
    QCOMPARE(client.CheckConnection(), int(csOk));
    QCOMPARE(m_server->takeHits().size(), size_t(1));
}

// Every call uses cfNoCheck, so each call is one request and four calls give four. Set-Cookie
// comes back only on login, and the calls after it must send just the name=value part, without
// Path or HttpOnly.
void TestServiceClient::sessionCookie()
{
    m_server->setHandler([](const httplib::Request &req, httplib::Response &res) {
        RecordingHttpServer::answerResult(req, res, QStringLiteral("<result><user_id>17</user_id></result>"));
        // The body holds the operation name followed by a space, and that is how the handler spots
        // a login.
        if (req.body.find(":login ") != std::string::npos)
            res.set_header("Set-Cookie", "VELARIS_SESSION=s3cr3t-token; Path=/; HttpOnly");
    });
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    TServiceAnswer answer;
    QCOMPARE(client.Call(Op::initialize, {}, answer, cfNoCheck), int(csOk));
    QCOMPARE(client.Call(Op::login, {QStringLiteral("<params/>")}, answer, cfNoCheck), int(csOk));
    QCOMPARE(client.Call(Op::getUserSettings, {client.UserParam()}, answer, cfNoCheck), int(csOk));
    // After the connection is closed, the next call comes from another port yet still sends the
    // cookie, so the session is kept by the client and not by the socket.
    client.ws().HTTPWebNode().closeConnection(); // the session outlives the connection
    QCOMPARE(client.Call(Op::GetNdsRate, {client.UserParam()}, answer, cfNoCheck), int(csOk));
    const auto hits = m_server->takeHits();
    QCOMPARE(hits.size(), size_t(4));
    QCOMPARE(hits[0].cookie, std::string());
    QCOMPARE(hits[1].cookie, std::string());
    QCOMPARE(hits[2].cookie, std::string("VELARIS_SESSION=s3cr3t-token"));
    QCOMPARE(hits[3].cookie, std::string("VELARIS_SESSION=s3cr3t-token"));
    QVERIFY(hits[3].remotePort != hits[2].remotePort);
}

// The handler stalls for 2500 ms against a 1000 ms idle timeout, so the call must fail before any
// answer arrives.
void TestServiceClient::idleTimeout()
{
    m_server->setHandler([](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        RecordingHttpServer::answerResult(req, res, QStringLiteral("<r/>"));
    });
    TWSInterface ws;
    ws.setURL(m_server->url());
    ws.HTTPWebNode().idleTimeout = std::chrono::milliseconds(1000);
    try {
        ws.initialize();
        QFAIL("no time-out");
    } catch (const ESOAPHTTPException &e) {
        // The message begins with the line for the user naming host and port, then the transport's
        // own text, and ends with the URL and SOAPAction.
        QVERIFY2(e.message().startsWith(QStringLiteral("Сервер 127.0.0.1:%1 не отвечает.\nOperation timed out: no data for 1000 ms")
                                            .arg(m_server->port())),
                 qPrintable(e.message()));
        QVERIFY(e.message().endsWith(QStringLiteral(" - URL:%1 - SOAPAction:gzip").arg(m_server->url())));
    }
    // Pins the agent string and the connect timeout, so a change to these defaults is seen.
    QCOMPARE(ws.HTTPWebNode().Agent, QStringLiteral("Borland SOAP 1.2"));
    QCOMPARE(ws.HTTPWebNode().connectTimeout.count(), 18000000);
}

// UserParam reads the user id each time it is called, so an id set after the client was built,
// such as 42, shows up at once.
void TestServiceClient::paramShapes()
{
    m_dm->setUserId(QString());
    TServiceClient client(m_dm->ServiceContext());
    QCOMPARE(client.UserParam(), QStringLiteral("<operation><user_id></user_id></operation>"));
    m_dm->setUserId(QStringLiteral("42")); // signed in after the client was made
    QCOMPARE(client.UserParam(), QStringLiteral("<operation><user_id>42</user_id></operation>"));
    // XmlEscape escapes all five special characters, including the & of an entity that is already
    // escaped, and turns quotes into entities.
    QCOMPARE(XmlEscape(QStringLiteral("&lt; <a href=\"x\">'&'</a>")),
             QStringLiteral("&amp;lt; &lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"));
    QCOMPARE(TextParams({{QStringLiteral("code_inspection"), QStringLiteral("700")}}),
             QStringLiteral("<params><code_inspection>700</code_inspection></params>"));
    // The second argument of TextParams names the root element; without it the root is params.
    QCOMPARE(TextParams({{QStringLiteral("user_id"), QStringLiteral("42")}, {QStringLiteral("id"), QStringLiteral("9")}},
                        QStringLiteral("operation")),
             QStringLiteral("<operation><user_id>42</user_id><id>9</id></operation>"));
    TParamsDocument doc;
    doc.add(QStringLiteral("user_id"), QStringLiteral("42")).add(QStringLiteral("note"), QStringLiteral("Ёж <&>"));
    // toString() starts with a windows-1251 XML declaration and toString(false) leaves it out.
    // Cyrillic text stays as it is, and only markup characters become entities.
    QCOMPARE(doc.toString(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                            "<params><user_id>42</user_id><note>Ёж &lt;&amp;&gt;</note></params>"));
    QCOMPARE(doc.toString(false), QStringLiteral("<params><user_id>42</user_id><note>Ёж &lt;&amp;&gt;</note></params>"));
}

// GetSettings returns the SETTING_VALUE of the answer. The second request is the operation itself,
// after initialize, and its params carry user_id before setting_code.
void TestServiceClient::getSettings()
{
    m_server->setReply(QStringLiteral("<result><SETTING_VALUE>https://reports.local/</SETTING_VALUE></result>"));
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server->url());
    int status = 0;
    QCOMPARE(client.GetSettings(QStringLiteral("REPORT_URL"), &status), QStringLiteral("https://reports.local/"));
    QCOMPARE(status, int(csOk));
    auto hits = m_server->takeHits();
    QCOMPARE(hits.size(), size_t(2));
    soap::TParsedRequest call;
    QVERIFY(soap::parseRequest(hits[1].body, call, nullptr));
    QCOMPARE(call.op->number, int(Op::getSetting));
    QCOMPARE(call.args.value(0).toString(),
             QStringLiteral("<params><user_id>17</user_id><setting_code>REPORT_URL</setting_code></params>"));

    // When the answer holds error_msg, GetSettings returns an empty string, sets csError and shows
    // the message once.
    m_server->setReply(QStringLiteral("<result><error_msg>Нет такой настройки</error_msg></result>"));
    QCOMPARE(client.GetSettings(QStringLiteral("X"), &status), QString());
    QCOMPARE(status, int(csError));
    QCOMPARE(m_messages->messages.size(), 1);
    QCOMPARE(m_messages->messages[0].text, QStringLiteral("Нет такой настройки"));
}

// Only plain http to a host outside loopback counts as remote. Any address in 127/8, localhost in
// any case, [::1] and every https URL do not, while a host name that merely begins with a loopback
// address does.
void TestServiceClient::plainHttpWarning_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("remote");
    QTest::newRow("loopback v4") << "http://127.0.0.1:8080/ws" << false;
    QTest::newRow("loopback 127/8") << "http://127.3.2.1/ws" << false;
    QTest::newRow("localhost") << "http://LocalHost:80/ws" << false;
    QTest::newRow("loopback v6") << "http://[::1]:8080/ws" << false;
    QTest::newRow("https remote") << "https://nds.example.by/ws" << false;
    QTest::newRow("remote name") << "http://nds.example.by/ws" << true;
    QTest::newRow("remote address") << "http://10.0.0.5:8080/ws" << true;
    QTest::newRow("name like loopback") << "http://127.0.0.1.example.com/ws" << true;
}

void TestServiceClient::plainHttpWarning()
{
    QFETCH(QString, url);
    QFETCH(bool, remote);
    QCOMPARE(isPlainHttpToRemoteHost(url), remote);

    // Once per run: the first remote address warns, later ones do not.
    static int warnings = 0;
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(url);
    client.BindService(url);
    warnings += int(m_messages->messages.size());
    if (remote) {
        QCOMPARE(warnings, 1);
        // The guard keeps the row that does not warn from indexing an empty list.
        if (!m_messages->messages.isEmpty())
            QCOMPARE(m_messages->messages[0].title, QStringLiteral("Внимание"));
    } else {
        QVERIFY(m_messages->messages.isEmpty());
    }
}

// The certificate names either the loopback address or another host, and it may or may not be set
// as the CA file.
void TestServiceClient::tlsVerified_data()
{
    QTest::addColumn<QString>("certifiedFor"); // subjectAltName of the server's certificate
    QTest::addColumn<bool>("trusted");         // its certificate is in the CA file setting
    QTest::addColumn<QString>("error");        // part of the transport's text; empty: the call succeeds
    QTest::newRow("trusted, right address") << "IP:127.0.0.1" << true << QString();
    QTest::newRow("not trusted") << "IP:127.0.0.1" << false << "SSL certificate problem";
    QTest::newRow("trusted, other host") << "DNS:nds.example.by" << true << "127.0.0.1";
}

void TestServiceClient::tlsVerified()
{
    QFETCH(QString, certifiedFor);
    QFETCH(bool, trusted);
    QFETCH(QString, error);
    const QString key = m_home->filePath(QStringLiteral("server.key"));
    const QString cert = m_home->filePath(QStringLiteral("server.pem"));
    // openssl makes a self-signed EC certificate with the row's subjectAltName and an unencrypted
    // key in the test's home directory. If that fails, or takes longer than 30 seconds, the row is
    // skipped, not failed.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=velaris test"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + certifiedFor,
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a test certificate");

    // The TLS server listens on a free loopback port in its own thread. The scope guard stops it
    // and joins the thread on every exit, including the early return that a failed QCOMPARE makes.
    httplib::SSLServer server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    QVERIFY(server.is_valid());
    server.Post("/ws", [](const httplib::Request &req, httplib::Response &res) {
        RecordingHttpServer::answerResult(req, res, QStringLiteral("<result/>"));
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    auto stop = qScopeGuard([&] {
        server.stop();
        listener.join();
    });

    // For trusted rows the server's own certificate is written as the CA file setting; in the
    // other rows it is not set.
    if (trusted)
        m_dm->writeString(keys::kSectionDMTv, kCaFileKey, cert);
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(QStringLiteral("https://127.0.0.1:%1/ws").arg(port));
    QString text;
    TServiceAnswer answer;
    // Even with cfQuiet, the connection test's warning is still shown, while the error text goes
    // to text.
    const int status = client.Call(Op::getLoginMethod, {}, answer, cfQuiet, &text);
    if (error.isEmpty()) {
        QCOMPARE(status, int(csOk));
        QVERIFY(m_messages->messages.isEmpty());
        return;
    }
    // In the other-host row the certificate is trusted but names a different host, so the host
    // check fails and the warning mentions the loopback address that was dialled.
    QCOMPARE(status, int(csUnreachable));
    QCOMPARE(m_messages->messages.size(), 1); // the connection test's warning
    QVERIFY2(m_messages->messages[0].text.contains(error), qPrintable(m_messages->messages[0].text));
}

QTEST_GUILESS_MAIN(TestServiceClient)
#include "test_serviceclient.moc"
