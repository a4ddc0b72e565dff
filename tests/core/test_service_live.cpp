// The service client against a real velaris-server process on loopback:
// the session that sign-in opens travels with later calls, error_msg of the
// service, and one user action while the service is down.
#include "TestHome.h"
#include "RecordingMessenger.h"
#include "ServerProcess.h"

#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "service/ServiceCall.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;

class TestServiceLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sessionTravelsWithCalls();
    void inspectionLookups();
    void serviceStopped();

private:
    QString login(TServiceClient &client, const QString &user);

    test::ServerProcess m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<RecordingMessenger> m_messages;
};

void TestServiceLive::initTestCase()
{
    QVERIFY(m_server.start({}));
    QVERIFY(!m_server.password(QStringLiteral("inspector")).isEmpty());
}

void TestServiceLive::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    const TDMTv::Options o = optionsFor(m_home->path());
    m_dm = std::make_unique<TDMTv>(o);
    m_messages = std::make_unique<RecordingMessenger>();
}

void TestServiceLive::cleanup()
{
    m_messages.reset();
    m_dm.reset();
    m_home.reset();
}

// Signs in as the sign-in window does; returns user_id.
QString TestServiceLive::login(TServiceClient &client, const QString &user)
{
    TParamsDocument params;
    params.add(QStringLiteral("username"), user).add(QStringLiteral("password"), m_server.password(user));
    TServiceAnswer answer;
    if (client.Call(Op::login, {params.toString()}, answer) != csOk)
        return {};
    return answer.value(u"user_id");
}

void TestServiceLive::sessionTravelsWithCalls()
{
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server.url());

    // Before sign-in the service refuses, and says so in error_msg.
    int status = 0;
    QCOMPARE(client.GetSettings(QStringLiteral("22"), &status), QString());
    QCOMPARE(status, int(csError));
    QCOMPARE(m_messages->messages.size(), 1);
    QCOMPARE(m_messages->messages[0].title, QStringLiteral("Ошибка"));
    QVERIFY(!m_messages->messages[0].text.isEmpty());
    m_messages->messages.clear();

    const QString userId = login(client, QStringLiteral("inspector"));
    QVERIFY(!userId.isEmpty());
    m_dm->setUserId(userId);
    QVERIFY(!client.GetSettings(QStringLiteral("22"), &status).isEmpty());
    QCOMPARE(status, int(csOk));

    // The session belongs to the client that signed in, not to the user id in the request.
    TServiceClient other(m_dm->ServiceContext());
    other.BindService(m_server.url());
    other.GetSettings(QStringLiteral("22"), &status);
    QCOMPARE(status, int(csError));

    // A wrong password: error_msg, no session.
    TParamsDocument params;
    params.add(QStringLiteral("username"), QStringLiteral("inspector")).add(QStringLiteral("password"), QStringLiteral("wrong"));
    TServiceAnswer answer;
    m_messages->messages.clear();
    QCOMPARE(other.Call(Op::login, {params.toString()}, answer, cfQuiet), int(csError));
    QVERIFY(m_messages->messages.isEmpty());
}

// The names and the inspections below one, as the declaration window and the
// search ask for them; a code without a name says so.
void TestServiceLive::inspectionLookups()
{
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server.url());
    QVERIFY(!login(client, QStringLiteral("region")).isEmpty());
    int status = 0;
    QCOMPARE(GetNameInspection(client, QStringLiteral("101"), &status), QStringLiteral("Инспекция МНС по Ленинскому району г. Бреста"));
    QCOMPARE(status, int(csOk));
    QCOMPARE(GetNameInspection(client, QStringLiteral("999"), &status), QString());
    QCOMPARE(status, int(csError));
    QCOMPARE(m_messages->messages.last().text, QStringLiteral("Не найдено наименование для ИМНС с кодом 999"));
    QStringList codes;
    QCOMPARE(GetSearchSlaveInspections(client, QStringLiteral("100"), &codes), int(csOk));
    QVERIFY(codes.contains(QStringLiteral("101")) && codes.contains(QStringLiteral("103")));
    QVERIFY(!codes.contains(QStringLiteral("201")));
    // Another region's inspections are not the user's to list.
    codes.clear();
    QCOMPARE(GetSearchSlaveInspections(client, QStringLiteral("200"), &codes), int(csError));
    QVERIFY(codes.isEmpty());
}

void TestServiceLive::serviceStopped()
{
    TServiceClient client(m_dm->ServiceContext());
    client.BindService(m_server.url());
    QCOMPARE(client.CheckConnection(), int(csOk));
    m_server.kill();

    const QString log = m_dm->errorLogPath();
    TServiceAnswer answer;
    QCOMPARE(client.Call(Op::searchDeclaration, {QStringLiteral("<SEARCH/>"), QStringLiteral("<user_id>1</user_id>")}, answer),
             int(csUnreachable));
    QCOMPARE(m_messages->messages.size(), 2);
    QCOMPARE(m_messages->messages[0].title, QStringLiteral("Внимание"));
    QVERIFY(m_messages->messages[0].text.contains(m_server.url()));
    QCOMPARE(m_messages->messages[1].title, QStringLiteral("Ошибка"));
    QCOMPARE(m_messages->messages[1].text, QStringLiteral("Ошибка соединения с сервером"));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("\r\n") + m_messages->messages[0].text);
}

QTEST_GUILESS_MAIN(TestServiceLive)
#include "test_service_live.moc"
