// Sign-in with a signature key against a real velaris-server: the signed
// string is checked and mapped to a registered user, the login that follows
// is accepted only within that key check and only for the user's inspections.
#include "SignTestKeys.h"
#include "ServerProcess.h"
#include "base/AppHome.h"
#include "service/WSInterface.h"

#include <QtTest>

using namespace velaris;
using namespace velaris::test;
using namespace signtest;

namespace {

// Builds the login parameters that follow a key check. Name and post are HTML-escaped, but the
// inspection code is inserted as given. The code_inspection element is added only for a non-empty
// code, so the "none chosen" row sends no such element at all.
QString keyLoginParams(const QString &fio, const QString &post, const QString &code = {})
{
    QString p = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><params><fio>%1</fio><work_post>%2</work_post>")
                    .arg(fio.toHtmlEscaped(), post.toHtmlEscaped());
    if (!code.isEmpty())
        p += QStringLiteral("<code_inspection>%1</code_inspection>").arg(code);
    return p + QStringLiteral("</params>");
}

// Lists the element names directly under result, in document order. The one-inspection test
// compares this list exactly, so any extra child (an inspection list, for example) would fail it.
QStringList childNames(const AnswerDoc &a)
{
    QStringList out;
    for (pugi::xml_node c : a.node("result").children())
        out << QString::fromUtf8(c.name());
    return out;
}

// The inspections of the declarations a search by this session finds.
QSet<QString> inspectionsFound(TWSInterface &ws, const QString &userId)
{
    // The search runs under the session opened by the preceding login and names that session's
    // user id. Only the CODE_INSPECTION of each DECLARATION directly under the root is kept.
    const AnswerDoc a(ws.searchDeclaration(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>1</SRCH_TYPE>"
                                                          "<RESULT_TYPE>1</RESULT_TYPE><CUR_TYPE>2</CUR_TYPE></SEARCH>"),
                                           QStringLiteral("<user_id>%1</user_id>").arg(userId)));
    // A set, so many declarations of one inspection count once. Example: codes 102, 102, 102 give
    // {102}, which is what the district case compares against.
    QSet<QString> out;
    for (pugi::xml_node d : a.root().children("DECLARATION"))
        out << QString::fromUtf8(d.child("CODE_INSPECTION").text().get());
    return out;
}

} // namespace

// Every test shares one server, started once in initTestCase, and the tests run in declaration
// order. State carries over between them: accepted signatures, the chief's revocation and
// registrations. The unregistering test therefore has to stay last.
class TestServerKeySignIn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{privateTempFolder() + QStringLiteral("/keys-XXXXXX")};
    // m_inspectorPost is issued for m_inspector's key. m_foreign is issued by an authority that is
    // never written to ca.pem.
    Cert m_ca, m_inspector, m_inspectorPost, m_region, m_chief, m_stranger, m_foreign;
    ServerProcess m_server;

    // Every key, CRL and certificate file lives in the one temporary directory, which is removed
    // with the test object.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Passed on every start and restart, so each server run checks against the same CA and CRL
    // files that publishCrl rewrites in place.
    QStringList signatureArgs() const
    {
        return {QStringLiteral("--ca"), file(QStringLiteral("ca.pem")), QStringLiteral("--crl"), file(QStringLiteral("crl.pem"))};
    }
    // A new revocation list in place, written beside and renamed over as the authority's tools do.
    void publishCrl(const std::vector<Cert> &revoked)
    {
        // The new list is written completely under another name first, so the server never reads a
        // half-written crl.pem.
        writeFile(file(QStringLiteral("crl.new")), crlPem(m_ca, revoked));
        // QFile::rename does not overwrite an existing file, so the old list is removed before the
        // rename.
        QFile::remove(file(QStringLiteral("crl.pem")));
        QVERIFY(QFile::rename(file(QStringLiteral("crl.new")), file(QStringLiteral("crl.pem"))));
    }

    // Each call gives a separate connection with no key check or session of its own. Tests use a
    // fresh client to show that a refusal or acceptance belongs to the one that presented the
    // signature.
    std::unique_ptr<TWSInterface> client()
    {
        auto ws = std::make_unique<TWSInterface>();
        ws->setURL(m_server.url());
        return ws;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = authority(QStringLiteral("Тестовый УЦ"));
        // The trust file holds only this authority, which makes m_foreign's issuer untrusted.
        writeFile(file(QStringLiteral("ca.pem")), pem({m_ca}));
        // Every registered key gets its own new key pair, so no two users share a public key here.
        m_inspector = issue({{kOidCn, QStringLiteral("inspector")}}, newKey(), &m_ca);
        // An attribute certificate of the inspector's key: registered by its key, not by itself.
        m_inspectorPost = issue({{kOidCn, QStringLiteral("inspector")}, {kOidPost, QStringLiteral("Инспектор")}},
                                m_inspector.key, &m_ca);
        m_region = issue({{kOidCn, QStringLiteral("region")}}, newKey(), &m_ca);
        m_chief = issue({{kOidCn, QStringLiteral("chief")}}, newKey(), &m_ca);
        m_stranger = issue({{kOidCn, QStringLiteral("stranger")}}, newKey(), &m_ca);
        // The second authority is local and never written to disk.
        const Cert otherCa = authority(QStringLiteral("Чужой УЦ"));
        m_foreign = issue({{kOidCn, QStringLiteral("inspector")}}, newKey(), &otherCa);
        // Registration files are written for three users; stranger.pem is written but never
        // registered, and is used at the end as a file with nothing of the inspector's.
        writeFile(file(QStringLiteral("inspector.pem")), pem({m_inspector}));
        writeFile(file(QStringLiteral("region.pem")), pem({m_region}));
        // The chief's file carries the authority certificate after its own.
        writeFile(file(QStringLiteral("chief.pem")), pem({m_chief, m_ca}));
        writeFile(file(QStringLiteral("stranger.pem")), pem({m_stranger}));
        // Publishing an empty list before start makes crl.pem exist when the server first reads
        // it.
        publishCrl({});
        // The server is started with key sign-in, three registrations and inspections 101 and 102
        // granted to region. On failure its output is printed.
        QVERIFY2(m_server.start(QStringList{QStringLiteral("--seed-demo"), QStringLiteral("300"), QStringLiteral("--login-method"),
                                            QStringLiteral("key"), QStringLiteral("--register-certificate"),
                                            QStringLiteral("inspector=") + file(QStringLiteral("inspector.pem")),
                                            QStringLiteral("--register-certificate"), QStringLiteral("region=") + file(QStringLiteral("region.pem")),
                                            QStringLiteral("--register-certificate"), QStringLiteral("chief=") + file(QStringLiteral("chief.pem")),
                                            QStringLiteral("--grant-inspections"), QStringLiteral("region=101,102")}
                                + signatureArgs()),
                 qPrintable(m_server.output()));
    }

    void everyCertificateOfARegisteredKeySignsIn()
    {
        // The file registered holds the key's own certificate; the workstation
        // signs under the attribute certificate chosen, whose fingerprint differs.
        auto ws = client();
        // The attribute certificate signs here, not the registered one; acceptance shows
        // registration goes by key.
        const AnswerDoc params(ws->getUserParamsFromSignedStr(cmsSign(m_inspectorPost, "1")));
        QCOMPARE(params.error(), QString());
        // The name and post are sent back exactly as the key check returned them.
        const AnswerDoc login(ws->login(keyLoginParams(params.value("fio"), params.value("work_post"))));
        QCOMPARE(login.error(), QString());
        QCOMPARE(login.value("username"), QStringLiteral("inspector"));
    }

    void signatureWithNegatedS_isTheSameSignature()
    {
        // The signed text is first presented by a separate client, so the twin below is the second
        // presentation server-wide.
        const QString signedText = cmsSign(m_inspectorPost, "1");
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(signedText)).error(), QString());
        auto ws = client();
        const AnswerDoc twin(ws->getUserParamsFromSignedStr(withNegatedS(signedText)));
        QCOMPARE(twin.error(), QStringLiteral("Эта подпись уже была предъявлена."));
        QVERIFY(!twin.has("fio"));
        // The refused check leaves this client without a confirmed key check, so any login is
        // refused, whatever name is sent.
        QCOMPARE(AnswerDoc(ws->login(keyLoginParams(QStringLiteral("Ковалёва Ирина Петровна"), QString()))).error(),
                 QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
    }

    void revokedCertificate_isRefusedFromTheNextSignIn()
    {
        // The chief signs in before revocation; this also proves the refusal below comes from the
        // list alone.
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(cmsSign(m_chief, "1"))).error(), QString());
        // The list is replaced while the server runs; no restart follows. The chief stays revoked
        // for all later tests.
        publishCrl({m_chief});
        auto ws = client();
        const AnswerDoc refused(ws->getUserParamsFromSignedStr(cmsSign(m_chief, "1")));
        QCOMPARE(refused.error(), QStringLiteral("Сертификат подписи отозван."));
        QVERIFY(!refused.has("fio"));
        QCOMPARE(AnswerDoc(ws->login(keyLoginParams(QStringLiteral("Савицкий Андрей Николаевич"), QString()))).error(),
                 QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
        // The others sign in as before.
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(cmsSign(m_inspector, "1"))).error(), QString());
    }

    void oneInspection_signsInWithoutAChoice()
    {
        auto ws = client();
        // With --login-method key the server reports "1".
        QCOMPARE(ws->getLoginMethod(), QStringLiteral("1"));
        const AnswerDoc params(ws->getUserParamsFromSignedStr(cmsSign(m_inspector, "1")));
        QCOMPARE(params.error(), QString());
        // Exactly fio and work_post: no inspection choice is offered to a user with one
        // inspection.
        QCOMPARE(childNames(params), QStringList({"fio", "work_post"}));
        QCOMPARE(params.value("fio"), QStringLiteral("Ковалёва Ирина Петровна"));
        QCOMPARE(params.value("work_post"), QStringLiteral("Главный государственный налоговый инспектор"));
        // The key check alone opens nothing.
        QCOMPARE(AnswerDoc(ws->getSetting(QStringLiteral("<params><setting_code>22</setting_code></params>"))).error(),
                 QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
        const AnswerDoc login(ws->login(keyLoginParams(params.value("fio"), params.value("work_post"))));
        QCOMPARE(login.error(), QString());
        QVERIFY(!login.value("user_id").isEmpty());
        QCOMPARE(login.value("username"), QStringLiteral("inspector"));
        // The single inspection is chosen by the server, without a code sent.
        QCOMPARE(login.value("code_inspection"), QStringLiteral("101"));
        QCOMPARE(AnswerDoc(ws->getSetting(QStringLiteral("<params><setting_code>22</setting_code></params>"))).error(), QString());
        // The key check was good for that one login.
        QCOMPARE(AnswerDoc(ws->login(keyLoginParams(params.value("fio"), params.value("work_post")))).error(),
                 QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
    }

    void sameSignedStringTwice_isRefusedTheSecondTime()
    {
        const QString signedText = cmsSign(m_inspector, "1");
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(signedText)).error(), QString());
        // A second client presenting the same text is refused, so presented signatures are tracked
        // by the server, not per connection.
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(signedText)).error(), QStringLiteral("Эта подпись уже была предъявлена."));
        // Also after a restart of the server: the accepted signatures are in the database.
        const QString another = cmsSign(m_inspector, "1");
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(another)).error(), QString());
        // Restarted with only the signature arguments. Later tests still sign in as inspector and
        // region, so registrations also survive without --register-certificate.
        QVERIFY(m_server.restart(signatureArgs()));
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(another)).error(), QStringLiteral("Эта подпись уже была предъявлена."));
    }

    // Each row gives the inspection code sent at login, the expected error (empty for success) and
    // the expected inspection name.
    void severalInspections_offeredAndOnlyThoseAccepted_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("inspection");
        QTest::newRow("own") << "100" << "" << "Инспекция МНС по Брестской области";
        QTest::newRow("granted") << "102" << "" << "Инспекция МНС по г. Барановичи";
        QTest::newRow("not granted") << "501" << "Пользователь не работает в инспекции 501" << "";
        QTest::newRow("none chosen") << "" << "Инспекция пользователя не выбрана." << "";
    }
    void severalInspections_offeredAndOnlyThoseAccepted()
    {
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QString, inspection);
        auto ws = client();
        const AnswerDoc params(ws->getUserParamsFromSignedStr(cmsSign(m_region, "1")));
        QCOMPARE(params.error(), QString());
        QStringList offered;
        // The offered codes are read from the inspection children of result.
        for (pugi::xml_node c : params.node("result").children("inspection"))
            offered << QString::fromUtf8(c.text().get());
        // Region's own 100 plus the two granted at start. Code 501 is outside that list, and the
        // login below refuses it.
        QCOMPARE(offered, QStringList({"100", "101", "102"}));
        const AnswerDoc login(ws->login(keyLoginParams(params.value("fio"), params.value("work_post"), code)));
        QCOMPARE(login.error(), error);
        if (!error.isEmpty()) {
            // A refused login carries no user id.
            QVERIFY(!login.has("user_id"));
            return;
        }
        QCOMPARE(login.value("code_inspection"), code);
        QCOMPARE(login.value("inspection"), inspection);
        // The session works in the chosen inspection: a district sees only its
        // own declarations, the region those of its districts.
        const QSet<QString> found = inspectionsFound(*ws, login.value("user_id"));
        QVERIFY(!found.isEmpty());
        // Code 102 is a district and must see only itself. Code 100 must see declarations of more
        // than one inspection.
        if (code == QLatin1String("102"))
            QCOMPARE(found, QSet<QString>({QStringLiteral("102")}));
        else
            QVERIFY(found.size() > 1);
    }

    void refusals_data()
    {
        // kind picks how the signed text is made in refusals(); an empty error means any non-empty
        // error is accepted.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("certificate not registered") << 0 << "Сертификат ключа не зарегистрирован на сервере: CN=stranger";
        QTest::newRow("foreign authority") << 1 << "Сертификат подписи не выдан доверенным центром сертификации.";
        QTest::newRow("a signed document, not the sign-in text") << 2 << "Подписанная строка не является запросом на вход";
        QTest::newRow("not a signature") << 3 << "";
        QTest::newRow("re-pointed to the key's own certificate")
            << 4 << "Подпись указывает не тот сертификат, под которым она выработана.";
        QTest::newRow("without signing-certificate-v2")
            << 5 << "В подписи нет подписанного атрибута signing-certificate-v2 с сертификатом подписавшего.";
    }
    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        QString signedText;
        switch (kind) {
        // The stranger's certificate comes from the trusted authority but was never registered.
        case 0: signedText = cmsSign(m_stranger, "1"); break;
        case 1: signedText = cmsSign(m_foreign, "1"); break;
        // A valid signature by a registered key over other content than the sign-in text.
        case 2: signedText = cmsSign(m_inspector, "<document/>"); break;
        // Signed under the attribute certificate, then re-pointed at the key's own certificate
        // with the same key.
        case 4: signedText = repointed(cmsSign(m_inspectorPost, "1"), m_inspector); break;
        // The row name says this signature is made without the signing-certificate-v2 attribute.
        case 5: signedText = cmsSign(m_inspector, "1", {}, 0, false); break;
        // Kinds 3 and any unknown value use this fixed text, which is not a signature.
        default: signedText = QStringLiteral("bm90IGEgc2lnbmF0dXJl"); break;
        }
        auto ws = client();
        const AnswerDoc a(ws->getUserParamsFromSignedStr(signedText));
        // The server's wording for a malformed signature is not fixed here, only that it refuses.
        if (error.isEmpty())
            QVERIFY(!a.error().isEmpty());
        else
            QCOMPARE(a.error(), error);
        QVERIFY(!a.has("fio"));
        // No key session either.
        QCOMPARE(AnswerDoc(ws->login(keyLoginParams(QStringLiteral("Ковалёва Ирина Петровна"), QString()))).error(),
                 QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
    }

    void keyOfOneUserIsNotRegisteredForAnother()
    {
        // A second server with its own process; registering one certificate file for two users
        // must make it fail to start.
        ServerProcess other;
        QVERIFY(!other.start(QStringList{QStringLiteral("--register-certificate"), QStringLiteral("inspector=") + file(QStringLiteral("inspector.pem")),
                                         QStringLiteral("--register-certificate"), QStringLiteral("region=") + file(QStringLiteral("inspector.pem"))}
                             + signatureArgs(), {}, 60000));
    }

    void passwordSignIn_isOffWhereKeysAreAsked()
    {
        auto ws = client();
        // The inspector's real seeded password is used, so the refusal is by login method, not by
        // a wrong password.
        const AnswerDoc a(ws->login(loginParams(QStringLiteral("inspector"), m_server.password(QStringLiteral("inspector")))));
        QCOMPARE(a.error(), QStringLiteral("Вход по имени и паролю на сервере отключён: войдите с ключом"));
        QVERIFY(!a.has("user_id"));
    }

    // Last: it leaves the server with fewer registrations.
    void unregisteredKey_signsInNoMore()
    {
        // The restart removes region's registration from the stored ones.
        QVERIFY(m_server.restart(QStringList{QStringLiteral("--unregister-certificate"), QStringLiteral("region=") + file(QStringLiteral("region.pem"))}
                                 + signatureArgs()));
        // The refusal names the certificate subject, as in the "not registered" refusal row.
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(cmsSign(m_region, "1"))).error(),
                 QStringLiteral("Сертификат ключа не зарегистрирован на сервере: CN=region"));
        // Other registrations stay; the inspector's attribute certificate still signs in. The
        // restart that follows is expected to fail, leaving no server running, which is why this
        // test is last.
        QCOMPARE(AnswerDoc(client()->getUserParamsFromSignedStr(cmsSign(m_inspectorPost, "1"))).error(), QString());
        // Nothing of that user's to unregister: the server says so and does not start.
        QVERIFY(!m_server.restart(QStringList{QStringLiteral("--unregister-certificate"), QStringLiteral("inspector=") + file(QStringLiteral("stranger.pem"))}
                                  + signatureArgs()));
    }
};

// Runs the test slots with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestServerKeySignIn)
#include "test_server_keysignin.moc"
