// The signature library alone, through its C entry points.
#include "AvCryptMail.h"
#include "SignTestKeys.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <openssl/cms.h>

using namespace signtest;

namespace {

// A logged-in session over a fixture's non-interactive configuration.
struct Session {
    // Stays zero until AvCmLogin succeeds; the destructor logs out only a nonzero handle, so a
    // test that logs out itself must reset it to zero.
    AVCM_HANDLE handle = 0;
    // The code AvCmLogin returned, which tests compare with 0 or with an expected error.
    AVCM_RESULT login = 0;
    explicit Session(const QString &config)
    {
        // The configuration path travels through this environment variable, because login gets
        // null key and password arguments and must find everything there.
        qputenv("VELARIS_SIGN_CONFIG", config.toLocal8Bit());
        AvCmInit(AVCM_INIT);
        login = AvCmLogin(nullptr, nullptr, &handle, 0);
    }
    ~Session()
    {
        if (handle)
            AvCmLogout(handle, 0);
        // Init and done are paired in every Session, so the library is uninitialised again between
        // tests, which callsBeforeInitAndWithBadArguments relies on.
        AvCmInit(AVCM_DONE);
    }
};

QString text(AVCM_HANDLE cert, uint32_t attr, const void *param)
{
    char buf[500] = {};
    uint32_t size = sizeof buf;
    // Any nonzero result becomes the marker "<error>", so a failed read shows up as a readable
    // mismatch in QCOMPARE.
    if (AvCmGetCertAttr(cert, attr, param, buf, &size, 0) != 0)
        return QStringLiteral("<error>");
    return QString::fromUtf8(buf);
}

// The attribute certificates of a session, as handles in enumeration order.
QList<AVCM_HANDLE> enumerate(AVCM_HANDLE session)
{
    QList<AVCM_HANDLE> out;
    const AVCM_CERT_FILTER filter{AVCM_ATTR_CERT, nullptr, 0};
    AVCM_HANDLE en = 0;
    // When the enumeration cannot be opened, the list comes back empty, and tests read that as no
    // certificates.
    if (AvCmOpenCertEnum(session, AVCM_STORE_PERSONAL, &filter, &en, 0) != 0)
        return out;
    // The first call starts the enumeration and later calls advance it; the first nonzero result,
    // such as AVCM_E_NOMORE, ends the loop.
    uint32_t how = AVCM_ENUM_FIRST;
    AVCM_HANDLE cert = 0;
    while (AvCmEnumGet(en, &cert, how) == 0) {
        AVCM_HANDLE copy = 0;
        // Each handle is duplicated under the session and the enumerator's own handle is closed,
        // so the returned handles belong to the session, outlive the enumerator and become invalid
        // once the session logs out.
        AvCmDuplicateHandle(cert, session, &copy, 0);
        AvCmCloseHandle(cert, 0);
        out.append(copy);
        how = AVCM_ENUM_NEXT;
    }
    AvCmCloseHandle(en, 0);
    return out;
}

// Signs under an attribute certificate (0: the key's own); the DER bytes or the error code.
AVCM_RESULT sign(AVCM_HANDLE session, const QByteArray &content, AVCM_HANDLE cert, uint32_t flags, QByteArray &der)
{
    AVCM_HANDLE msg = 0;
    AVCM_RESULT r = AvCmOpenMsg(session, content.constData(), static_cast<uint32_t>(content.size()), &msg,
                                AVCM_MSG_CONTENT);
    // Each later step runs only while r is still zero, so r carries the first error out of the
    // function.
    if (r)
        return r;
    // With cert zero, no attribute is set and the key's own certificate signs.
    if (cert)
        r = AvCmMsgSetAttribute(msg, AVCM_ATTR_CERT, &cert, 0, 0, 0);
    if (!r)
        r = AvCmMsgSign(msg, flags);
    void *out = nullptr;
    uint32_t len = 0;
    if (!r)
        r = AvCmGetMsg(msg, &out, &len, AVCM_ALLOC | AVCM_MSG_SIGNED);
    if (!r)
        der = QByteArray(static_cast<const char *>(out), len);
    // Once the open has succeeded, the message handle is closed on every path, whether the
    // attribute, signing or output step failed or not.
    AvCmCloseHandle(msg, 0);
    return r;
}

QString errorInfo(AVCM_RESULT code)
{
    void *p = nullptr;
    uint32_t len = 0;
    if (AvCmGetErrorInfo(0, code, AVCM_LANG_RU, &p, &len, AVCM_ALLOC) != 0)
        return QStringLiteral("<none>");
    return QString::fromUtf8(static_cast<const char *>(p), len);
}

} // namespace

class TestSignLib : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumeratesAttributeCertificatesWithTheirAttributes()
    {
        // A fixture made with 2 must yield exactly two attribute certificates for the logged-in
        // key.
        Fixture keys(2);
        Session s(keys.autoConfig());
        QCOMPARE(s.login, 0u);
        QVERIFY(s.handle != 0);
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        QCOMPARE(certs.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // size carries the buffer size in, here that of one 32-bit count.
            uint32_t count = 0, size = sizeof count;
            QCOMPARE(AvCmGetCertAttr(certs[i], AVCM_CERT_ATTR_COUNT, nullptr, &count, &size, 0), 0u);
            QCOMPARE(count, 3u);
            QStringList names, values;
            // The attribute index goes to the library by pointer as the param argument.
            for (uint32_t k = 0; k < count; ++k) {
                names << text(certs[i], AVCM_CERT_ATTR_NAME, &k);
                values << text(certs[i], AVCM_CERT_ATTR_VALUE, &k);
            }
            // Each certificate has three attributes, named in the order kOidCn, kOidPost, kOidOrg,
            // and the first value is the same user name on both.
            QCOMPARE(names, (QStringList{kOidCn, kOidPost, kOidOrg}));
            QCOMPARE(values[0], QStringLiteral("ivanov"));
            // Fingerprints tie each handle to the fixture certificate at the same position, so
            // enumeration order must follow the fixture's order.
            QCOMPARE(text(certs[i], AVCM_CERT_FINGERPRINT, nullptr), keys.attrCerts[static_cast<size_t>(i)].fingerprint());
        }
        // Index 2 holds the organisation and index 1 the post, as the name check above
        // established.
        const uint32_t orgIndex = 2, postIndex = 1;
        QCOMPARE(text(certs[0], AVCM_CERT_ATTR_VALUE, &orgIndex), QStringLiteral("ИМНС по Советскому району г. Минска"));
        QCOMPARE(text(certs[1], AVCM_CERT_ATTR_VALUE, &postIndex), QStringLiteral("Начальник отдела"));

        // Past the last attribute, and a buffer too small for a value.
        const uint32_t beyond = 3;
        char buf[500];
        uint32_t size = sizeof buf;
        // Index 3 is one past the last of three attributes, so it is a parameter error, not an
        // empty value.
        QCOMPARE(AvCmGetCertAttr(certs[0], AVCM_CERT_ATTR_NAME, &beyond, buf, &size, 0), AVCM_E_PARAM);
        const uint32_t first = 0;
        size = 3;
        // A 3-byte buffer cannot hold the value; the call fails with AVCM_E_BUFFER and writes back
        // the size it needs.
        QCOMPARE(AvCmGetCertAttr(certs[0], AVCM_CERT_ATTR_VALUE, &first, buf, &size, 0), AVCM_E_BUFFER);
        QCOMPARE(size, 7u); // "ivanov" and its zero

        // After the last certificate: no more; a fresh start gives the first again.
        const AVCM_CERT_FILTER filter{AVCM_ATTR_CERT, nullptr, 0};
        AVCM_HANDLE en = 0, c = 0;
        QCOMPARE(AvCmOpenCertEnum(s.handle, AVCM_STORE_PERSONAL, &filter, &en, 0), 0u);
        QCOMPARE(AvCmEnumGet(en, &c, AVCM_ENUM_FIRST), 0u);
        QCOMPARE(AvCmEnumGet(en, &c, AVCM_ENUM_NEXT), 0u);
        // The third request on two certificates reports AVCM_E_NOMORE instead of wrapping around.
        QCOMPARE(AvCmEnumGet(en, &c, AVCM_ENUM_NEXT), AVCM_E_NOMORE);
        // AVCM_ENUM_FIRST rewinds the same enumerator, while a flag value that is neither first
        // nor next is refused with AVCM_E_BADFLAGS.
        QCOMPARE(AvCmEnumGet(en, &c, AVCM_ENUM_FIRST), 0u);
        QCOMPARE(AvCmEnumGet(en, &c, 0x20), AVCM_E_BADFLAGS);
        const AVCM_CERT_FILTER other{0x322, nullptr, 0};
        // A filter whose attribute type is not AVCM_ATTR_CERT is refused when the enumeration is
        // opened.
        QCOMPARE(AvCmOpenCertEnum(s.handle, AVCM_STORE_PERSONAL, &other, &en, 0), AVCM_E_PARAM);
    }

    void keyWithoutAttributeCertificatesEnumeratesNothing()
    {
        Fixture keys(0);
        Session s(keys.autoConfig());
        QCOMPARE(s.login, 0u);
        QVERIFY(enumerate(s.handle).isEmpty());
        QByteArray der;
        // With no attribute certificates, cert 0 still signs under the key's own certificate and
        // produces output.
        QCOMPARE(sign(s.handle, "1", 0, AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), 0u);
        QVERIFY(!der.isEmpty());
    }

    void signatureVerifiesWithTheOpensslCommandLine()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // The test is skipped, not failed, when no openssl executable is found on PATH.
        if (openssl.isEmpty())
            QSKIP("no openssl command");
        Fixture keys(2);
        Session s(keys.autoConfig());
        QCOMPARE(s.login, 0u);
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        // The content mixes Cyrillic with CRLF and LF line ends, so the byte-for-byte comparison
        // after verification catches any conversion.
        const QByteArray content = QStringLiteral("<doc>Решение №1\r\n</doc>\n").toUtf8();
        QByteArray der;
        // Signs under the second certificate, which is what the -signer output must match later.
        QCOMPARE(sign(s.handle, content, certs[1], AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), 0u);
        writeFile(keys.path(QStringLiteral("sig.der")), der);

        QProcess p;
        // -binary stops openssl from translating line ends, -CAfile gives the fixture's authority
        // as trust anchor, and -signer writes out the certificate the signature was verified
        // against.
        p.start(openssl, {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                          QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                          keys.path(QStringLiteral("sig.der")), QStringLiteral("-CAfile"), keys.caFile(),
                          QStringLiteral("-signer"), keys.path(QStringLiteral("signer.pem")),
                          QStringLiteral("-out"), keys.path(QStringLiteral("content.bin"))});
        QVERIFY(p.waitForFinished(30000));
        // On failure, openssl's standard error becomes the test message.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QFile out(keys.path(QStringLiteral("content.bin")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), content); // line ends untouched
        // Signed under the chosen attribute certificate.
        QFile signer(keys.path(QStringLiteral("signer.pem")));
        QVERIFY(signer.open(QIODevice::ReadOnly));
        // The signer file must equal the PEM of exactly the chosen attribute certificate, not the
        // key's own certificate.
        QCOMPARE(signer.readAll(), pem({keys.attrCerts[1]}));
        // The signed attributes name that certificate.
        p.start(openssl, {QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                          QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                          keys.path(QStringLiteral("sig.der"))});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString printed = QString::fromUtf8(p.readAllStandardOutput());
        const qsizetype signedAttrs = printed.indexOf(QLatin1String("signedAttrs:"));
        const qsizetype v2 = printed.indexOf(QLatin1String("id-smime-aa-signingCertificateV2"));
        QVERIFY2(signedAttrs > 0 && v2 > signedAttrs && v2 < printed.indexOf(QLatin1String("signatureAlgorithm:"), signedAttrs),
                 qPrintable(printed));

        // Another authority's file does not vouch for it.
        const Cert stranger = authority(QStringLiteral("Чужой УЦ"));
        writeFile(keys.path(QStringLiteral("stranger.pem")), pem({stranger}));
        p.start(openssl, {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"),
                          QStringLiteral("DER"), QStringLiteral("-in"), keys.path(QStringLiteral("sig.der")),
                          QStringLiteral("-CAfile"), keys.path(QStringLiteral("stranger.pem")),
                          QStringLiteral("-out"), keys.path(QStringLiteral("content2.bin"))});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
    }

    void signFlags_data()
    {
        // Each row gives the flags, the expected result code, the number of certificates embedded
        // in the signature (-1 where signing fails) and whether the content is detached.
        QTest::addColumn<uint32_t>("flags");
        QTest::addColumn<uint32_t>("result");
        QTest::addColumn<int>("certificates");
        QTest::addColumn<bool>("detached");
        QTest::newRow("0x2100000: signer and its chain") << 0x2100000u << 0u << 2 << false;
        QTest::newRow("0x2100800: the signer only") << 0x2100800u << 0u << 1 << false;
        QTest::newRow("detached") << 0x2000000u << 0u << 2 << true;
        // Rejected flag combinations fail with AVCM_E_BADFLAGS, and the slot returns before
        // inspecting any output.
        QTest::newRow("no CMS bit") << 0x100000u << AVCM_E_BADFLAGS << -1 << false;
        QTest::newRow("unknown bit") << 0x2100001u << AVCM_E_BADFLAGS << -1 << false;
    }
    void signFlags()
    {
        QFETCH(uint32_t, flags);
        QFETCH(uint32_t, result);
        QFETCH(int, certificates);
        QFETCH(bool, detached);
        Fixture keys(1);
        Session s(keys.autoConfig());
        QByteArray der;
        // value(0) gives 0 when nothing is enumerated, which would sign under the key's own
        // certificate.
        QCOMPARE(sign(s.handle, "1", enumerate(s.handle).value(0), flags, der), result);
        if (result)
            return;
        const QString b64 = QString::fromLatin1(der.toBase64());
        // The embedded certificate count is checked on the base64 form, which is what
        // certificatesIn takes.
        QCOMPARE(certificatesIn(b64), certificates);
        const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
        // d2i_CMS_ContentInfo moves p past the parsed bytes; a null result means the DER did not
        // parse.
        CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, der.size());
        QVERIFY(cms);
        QCOMPARE(CMS_is_detached(cms) == 1, detached);
        // The signing time and the certificate signed under are signed attributes.
        CMS_SignerInfo *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
        // A negative index means the attribute is absent, so both attributes must be present for
        // every accepted flag combination.
        QVERIFY(CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) >= 0);
        QVERIFY(CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, -1) >= 0);
        CMS_ContentInfo_free(cms);
    }

    void closedHandlesStayInvalid()
    {
        Fixture keys(2);
        Session s(keys.autoConfig());
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        // The first close succeeds, while a second close and signing under the closed handle both
        // report AVCM_E_BADHANDLE.
        QCOMPARE(AvCmCloseHandle(certs[0], 0), 0u);
        QCOMPARE(AvCmCloseHandle(certs[0], 0), AVCM_E_BADHANDLE);
        QByteArray der;
        QCOMPARE(sign(s.handle, "1", certs[0], AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), AVCM_E_BADHANDLE);
        // New handles never take a closed one's number.
        const QList<AVCM_HANDLE> again = enumerate(s.handle);
        QVERIFY(!again.contains(certs[0]));
        // The fresh handles refer to the same certificates and sign normally.
        QCOMPARE(sign(s.handle, "1", again[0], AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), 0u);
        uint32_t kind = 0, size = sizeof kind;
        QCOMPARE(AvCmGetObjectInfo(again[0], AVCM_INFO_KIND, &kind, &size, 0), 0u);
        // Enumerated certificate handles report kind 3 through AVCM_INFO_KIND.
        QCOMPARE(kind, 3u);
        // Logging out closes what the session owned.
        QCOMPARE(AvCmLogout(s.handle, 0), 0u);
        // A handle the test never closed itself is gone after logout too.
        QCOMPARE(AvCmGetObjectInfo(again[1], AVCM_INFO_KIND, &kind, &size, 0), AVCM_E_BADHANDLE);
        // Cleared so that the Session destructor does not log out a second time.
        s.handle = 0;
    }

    void expiredAttributeCertificateIsNotSignedUnder()
    {
        Fixture keys(1);
        // Issued for the fixture user's key by the fixture authority, with both bounds in the
        // past: from -63072000 seconds (two years) to -31536000 seconds (one year) relative to
        // now.
        const Cert old = issue({{kOidCn, QStringLiteral("ivanov")}, {kOidPost, QStringLiteral("Инспектор")}},
                               keys.user.key, &keys.ca, -2L * 365 * 86400, -365L * 86400);
        // Placing the file in the keys folder is enough for enumeration to list it beside the
        // fixture's own certificate, giving two.
        writeFile(keys.path(QStringLiteral("keys/old.crt")), pem({old}));
        Session s(keys.autoConfig());
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        QCOMPARE(certs.size(), 2);
        AVCM_HANDLE expired = 0;
        // The expired certificate is picked by fingerprint, so this test does not depend on
        // enumeration order.
        for (AVCM_HANDLE c : certs) {
            if (text(c, AVCM_CERT_FINGERPRINT, nullptr) == old.fingerprint())
                expired = c;
        }
        QVERIFY(expired);
        QByteArray der;
        // The expired certificate is listed, but signing under it is refused with AVCM_E_CERTTIME.
        QCOMPARE(sign(s.handle, "1", expired, AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), AVCM_E_CERTTIME);
    }

    void certificateWhoseKeyUsageExcludesSigningIsNotSignedUnder()
    {
        Fixture keys(0);
        // Valid from an hour ago for a day, but its key usage is critical and allows key
        // encipherment only.
        const Cert encipherOnly = issue({{kOidCn, QStringLiteral("ivanov")}, {kOidPost, QStringLiteral("Инспектор")}},
                                        keys.user.key, &keys.ca, -3600, 86400, "critical,keyEncipherment");
        writeFile(keys.path(QStringLiteral("keys/encipher.crt")), pem({encipherOnly}));
        Session s(keys.autoConfig());
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        QCOMPARE(certs.size(), 1);
        QByteArray der;
        QCOMPARE(sign(s.handle, "1", certs[0], AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), AVCM_E_KEYUSAGE);
        // The Russian text for AVCM_E_KEYUSAGE is also fixed here.
        QCOMPARE(errorInfo(AVCM_E_KEYUSAGE), QStringLiteral("использование ключа сертификата не допускает электронную подпись."));
        // The key's own certificate still signs.
        QCOMPARE(sign(s.handle, "1", 0, AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED, der), 0u);
    }

    void certificateOfAnotherKeyIsNotListed()
    {
        Fixture keys(1);
        // Issued by the same authority but for a newly made key, so it must not appear beside the
        // certificate that matches the login key.
        const Cert foreign = issue({{kOidCn, QStringLiteral("petrov")}, {kOidPost, QStringLiteral("Инспектор")}},
                                   newKey(), &keys.ca);
        writeFile(keys.path(QStringLiteral("keys/petrov.crt")), pem({foreign}));
        Session s(keys.autoConfig());
        const QList<AVCM_HANDLE> certs = enumerate(s.handle);
        QCOMPARE(certs.size(), 1);
        QCOMPARE(text(certs[0], AVCM_CERT_FINGERPRINT, nullptr), keys.attrCerts[0].fingerprint());
    }

    void loginFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<uint32_t>("result");
        // Each setup string names one change made to a working fixture before login; result is the
        // code that login must then return.
        QTest::newRow("wrong password") << "wrong-password" << AVCM_E_PASSWORD;
        QTest::newRow("password file readable by others") << "open-password-file" << AVCM_E_PASSFILE;
        QTest::newRow("password file missing") << "no-password-file" << AVCM_E_PASSFILE;
        QTest::newRow("key file missing") << "no-key" << AVCM_E_NOKEY;
        QTest::newRow("key file damaged") << "damaged-key" << AVCM_E_BADKEY;
        QTest::newRow("configuration named but missing") << "no-config" << AVCM_E_CONFIG;
        QTest::newRow("dialogs needed without an application window") << "interactive" << AVCM_E_NOUI;
    }
    void loginFailures()
    {
        QFETCH(QString, setup);
        QFETCH(uint32_t, result);
        Fixture keys(1);
        QString config = keys.autoConfig();
        const QString pass = keys.path(QStringLiteral("ivanov.pass"));
        if (setup == QLatin1String("wrong-password"))
            writeFile(pass, "not-the-password\n", QFile::ReadOwner | QFile::WriteOwner);
        else if (setup == QLatin1String("open-password-file"))
            QFile::setPermissions(pass, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        else if (setup == QLatin1String("no-password-file"))
            QFile::remove(pass);
        else if (setup == QLatin1String("no-key"))
            QFile::remove(keys.path(QStringLiteral("keys/ivanov.p12")));
        else if (setup == QLatin1String("damaged-key"))
            writeFile(keys.path(QStringLiteral("keys/ivanov.p12")), "not a key file");
        else if (setup == QLatin1String("no-config"))
            config = keys.path(QStringLiteral("missing.ini"));
        else if (setup == QLatin1String("interactive"))
            config = keys.askConfig();
        Session s(config);
        QCOMPARE(s.login, result);
        // A failed login leaves the handle at zero, so the Session destructor skips logout.
        QCOMPARE(s.handle, 0u);
    }

    void callsBeforeInitAndWithBadArguments()
    {
        Fixture keys(0);
        // The configuration is set but AvCmInit has not run yet, so login and AVCM_DONE both
        // return AVCM_E_NOTINIT.
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        AVCM_HANDLE session = 0;
        QCOMPARE(AvCmLogin(nullptr, nullptr, &session, 0), AVCM_E_NOTINIT);
        QCOMPARE(AvCmInit(AVCM_DONE), AVCM_E_NOTINIT);
        // A flag value that is neither AVCM_INIT nor AVCM_DONE is refused without initialising.
        QCOMPARE(AvCmInit(3), AVCM_E_BADFLAGS);
        QCOMPARE(AvCmInit(AVCM_INIT), 0u);
        // While the configuration is in force, a key path argument is a parameter error, and so is
        // a null handle pointer.
        QCOMPARE(AvCmLogin("key.p12", nullptr, &session, 0), AVCM_E_PARAM);
        QCOMPARE(AvCmLogin(nullptr, nullptr, nullptr, 0), AVCM_E_PARAM);
        QCOMPARE(AvCmLogin(nullptr, nullptr, &session, 0), 0u);
        AVCM_HANDLE msg = 0;
        // Opening a message needs AVCM_MSG_CONTENT; zero flags are refused.
        QCOMPARE(AvCmOpenMsg(session, "1", 1, &msg, 0), AVCM_E_BADFLAGS);
        QCOMPARE(AvCmOpenMsg(session, "1", 1, &msg, AVCM_MSG_CONTENT), 0u);
        void *out = nullptr;
        uint32_t len = 0;
        QCOMPARE(AvCmGetMsg(msg, &out, &len, AVCM_ALLOC | AVCM_MSG_SIGNED), AVCM_E_PARAM); // not signed yet
        QCOMPARE(AvCmMsgSign(msg, AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED), 0u);
        // Without AVCM_MSG_SIGNED, the output request is refused with AVCM_E_BADFLAGS.
        QCOMPARE(AvCmGetMsg(msg, &out, &len, AVCM_ALLOC), AVCM_E_BADFLAGS);
        // The caller's own buffer: too small, then right.
        char small[8];
        len = sizeof small;
        // The too-small call writes the needed length back into len, and that length then sizes
        // the second buffer exactly.
        QCOMPARE(AvCmGetMsg(msg, small, &len, AVCM_MSG_SIGNED), AVCM_E_BUFFER);
        QVERIFY(len > sizeof small);
        QByteArray buf(len, '\0');
        QCOMPARE(AvCmGetMsg(msg, buf.data(), &len, AVCM_MSG_SIGNED), 0u);
        // The library-allocated copy must be byte-identical to the one written into the caller's
        // buffer.
        QCOMPARE(AvCmGetMsg(msg, &out, &len, AVCM_ALLOC | AVCM_MSG_SIGNED), 0u);
        QCOMPARE(QByteArray(static_cast<const char *>(out), len), buf);
        QCOMPARE(AvCmCloseHandle(msg, 0), 0u);
        QCOMPARE(AvCmLogout(session, 0), 0u);
        // A session handle is invalid after its first logout.
        QCOMPARE(AvCmLogout(session, 0), AVCM_E_BADHANDLE);
        QCOMPARE(AvCmInit(AVCM_DONE), 0u);
    }

    void errorTexts_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("memory") << 0xE82A0101u << QStringLiteral("ошибка при распределении памяти");
        QTest::newRow("buffer") << 0xE82A010Cu << QStringLiteral("выходной буфер слишком мал");
        QTest::newRow("flags") << 0xE82A0121u << QStringLiteral("функции переданы неверные флаги.");
        QTest::newRow("internal") << 0xE82A0124u << QStringLiteral("внутренняя ошибка библиотеки.");
        QTest::newRow("no more") << 0xE82A0125u << QStringLiteral("больше нет сертификатов.");
        QTest::newRow("parameter") << 0xE82A0129u << QStringLiteral("параметр функции неверен");
        QTest::newRow("password") << AVCM_E_PASSWORD << QStringLiteral("неверный пароль личного ключа.");
        QTest::newRow("unknown code") << 0xE82A0199u << QStringLiteral("<none>");
        QTest::newRow("success is no error") << 0u << QStringLiteral("<none>");
    }
    void errorTexts()
    {
        QFETCH(uint32_t, code);
        QFETCH(QString, text);
        QCOMPARE(errorInfo(code), text);
    }

    void errorTextIntoTheCallersBuffer()
    {
        uint32_t len = 4;
        char small[4];
        // As with messages, a short buffer yields AVCM_E_BUFFER and the needed length, and that
        // length then fits exactly.
        QCOMPARE(AvCmGetErrorInfo(0, AVCM_E_NOMORE, AVCM_LANG_RU, small, &len, 0), AVCM_E_BUFFER);
        QByteArray buf(len, '\0');
        QCOMPARE(AvCmGetErrorInfo(0, AVCM_E_NOMORE, AVCM_LANG_RU, buf.data(), &len, 0), 0u);
        QCOMPARE(QString::fromUtf8(buf), QStringLiteral("больше нет сертификатов."));
        void *p = nullptr;
        // A language value other than AVCM_LANG_RU is a flag error, and a nonzero handle that is
        // not a session is a handle error.
        QCOMPARE(AvCmGetErrorInfo(0, AVCM_E_NOMORE, 1, &p, &len, AVCM_ALLOC), AVCM_E_BADFLAGS);
        QCOMPARE(AvCmGetErrorInfo(12345, AVCM_E_NOMORE, AVCM_LANG_RU, &p, &len, AVCM_ALLOC), AVCM_E_BADHANDLE);
    }
};

QTEST_GUILESS_MAIN(TestSignLib)
#include "test_signlib.moc"
