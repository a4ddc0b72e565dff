// The check of signed strings the server runs, over signatures of the real library.
#include "SignTestKeys.h"
#include "decisions/DigSign.h"
#include "decisions/SignatureCheck.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace signtest;
using velaris::CertificateIdentityFromPem;
using velaris::TDigSign;
using velaris::TSignatureCheck;
using velaris::TSignatureFault;
using velaris::TSignatureVerifier;

// Registers the fault enum with Qt's meta-type system so that the data-driven tests can use it as
// a column type in QTest::addColumn and read it back with QFETCH.
Q_DECLARE_METATYPE(velaris::TSignatureFault)

namespace {

// Signs through the library with the fixture's key (its own certificate).
QString librarySign(const Fixture &keys, const QByteArray &content)
{
    // The library reads the fixture's configuration from this environment variable, so it has to
    // be set before TDigSign is constructed; each call overwrites it, which lets a second Fixture
    // sign with its own keys.
    qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
    TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
    // The chooser always answers index 0, so the tests sign under the first entry offered;
    // goodSignatureIsAcceptedOnce relies on this when it expects the fingerprint of attrCerts[0].
    sign.setChooser([](const QStringList &) { return 0; });
    QString signature;
    // Login must succeed before Sign is tried; an empty string comes back on either failure, and
    // callers assert that it is not empty where that matters.
    if (!sign.Login() || !sign.Sign(content, signature, false))
        return {};
    return signature;
}

// Counts what reaches the cache.
struct CountingCache : velaris::TReplayCache {
    velaris::TMemoryReplayCache inner;
    int calls = 0;
    bool acceptOnce(const QByteArray &key, const QDateTime &expires) override
    {
        ++calls;
        return inner.acceptOnce(key, expires);
    }
};

} // namespace

// Each slot builds fresh keys through Fixture, signs with the real library or with hand-made CMS
// helpers, and checks the fault code and the exact user-facing message that TSignatureVerifier
// returns.
class TestSignCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the full result of a first successful verify, then shows that the same signature is
    // refused as a replay, both byte for byte and when wrapped in line breaks.
    void goodSignatureIsAcceptedOnce()
    {
        // With Fixture(1) the key has one attribute certificate; the signer identity checked below
        // comes from that certificate, not from the key's plain user certificate.
        Fixture keys(1);
        const QString signature = librarySign(keys, "1");
        QVERIFY(!signature.isEmpty());
        TSignatureVerifier verifier(keys.caFile());
        QVERIFY(verifier.isReady());
        const TSignatureCheck first = verifier.verify(signature);
        QVERIFY2(first.ok(), qPrintable(first.message));
        // A successful check carries an empty message; only refusals fill it in.
        QVERIFY(first.message.isEmpty());
        QCOMPARE(first.content, QByteArray("1"));
        // The signing time is read from the signature itself, so it should lie within a minute of
        // the moment librarySign ran.
        QVERIFY(qAbs(first.signingTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        // The identity the server maps to its user: the chosen attribute certificate.
        const velaris::TSignerIdentity &id = first.signer;
        QCOMPARE(id.value(kOidCn), QStringLiteral("ivanov"));
        QCOMPARE(id.value(kOidPost), QStringLiteral("Инспектор"));
        QCOMPARE(id.value(kOidOrg), QStringLiteral("ИМНС по Советскому району г. Минска"));
        QCOMPARE(id.fingerprint, keys.attrCerts[0].fingerprint());
        QVERIFY(!id.serial.isEmpty());
        QVERIFY(id.subjectText.contains(QStringLiteral("CN=ivanov")));
        QVERIFY(id.issuerText.contains(QStringLiteral("CN=Тестовый УЦ")));
        QVERIFY(id.notAfter > QDateTime::currentDateTimeUtc());
        // Every certificate of the key names the same key.
        QVERIFY(!id.keyHash.isEmpty());
        // The key's own certificate and the attribute certificate share a key hash, while the
        // authority's certificate has a different key, so the hash identifies the key and not a
        // single certificate.
        QCOMPARE(CertificateIdentityFromPem(pem({keys.user}))->keyHash, id.keyHash);
        QVERIFY(CertificateIdentityFromPem(pem({keys.ca}))->keyHash != id.keyHash);

        const TSignatureCheck again = verifier.verify(signature);
        QCOMPARE(again.fault, TSignatureFault::Replayed);
        QCOMPARE(again.message, QStringLiteral("Эта подпись уже была предъявлена."));
        // Line breaks around the text do not make it a new signature.
        QCOMPARE(verifier.verify(QStringLiteral("\r\n") + signature + QStringLiteral("\n")).fault,
                 TSignatureFault::Replayed);
        // A fresh signature over the same text is a new one.
        QVERIFY(verifier.verify(librarySign(keys, "1")).ok());
    }

    void negatedS_isTheSameSignatureAgain()
    {
        // An ECDSA signature stays valid with s replaced by n - s: other bytes, same signed attributes.
        Fixture keys(1);
        const QString signature = librarySign(keys, "1");
        // twin differs in bytes but still verifies on a fresh verifier, so a replay key taken over
        // the raw signature bytes would let it through a second time.
        const QString twin = withNegatedS(signature);
        QVERIFY(twin != signature);
        const TSignatureCheck alone = TSignatureVerifier(keys.caFile()).verify(twin);
        QVERIFY2(alone.ok(), qPrintable(alone.message));
        TSignatureVerifier verifier(keys.caFile());
        QVERIFY(verifier.verify(signature).ok());
        // In the same verifier the twin counts as already seen, so the replay key is derived from
        // something both encodings share.
        const TSignatureCheck again = verifier.verify(twin);
        QCOMPARE(again.fault, TSignatureFault::Replayed);
        QCOMPARE(again.message, QStringLiteral("Эта подпись уже была предъявлена."));
        // Likewise the other way round.
        TSignatureVerifier other(keys.caFile());
        QVERIFY(other.verify(twin).ok());
        QCOMPARE(other.verify(signature).fault, TSignatureFault::Replayed);
    }

    // inspect runs the checks without touching the cache; acceptOnce then records a check and, on
    // a repeat, turns it into a Replayed refusal in place.
    void inspectRecordsNothing()
    {
        Fixture keys(0);
        TSignatureVerifier verifier(keys.caFile());
        CountingCache cache;
        verifier.setReplayCache(&cache);
        const QString signature = librarySign(keys, "1");
        TSignatureCheck first = verifier.inspect(signature);
        QVERIFY(first.ok());
        QVERIFY(verifier.inspect(signature).ok());
        // Two inspect calls on the same signature both pass and never reach the cache, so
        // inspecting costs no replay slot.
        QCOMPARE(cache.calls, 0);
        verifier.acceptOnce(first);
        // The first acceptOnce leaves the check as ok because the key was new.
        QVERIFY(first.ok());
        TSignatureCheck second = verifier.inspect(signature);
        verifier.acceptOnce(second);
        // The second inspect still passed, since inspect ignores the cache; only acceptOnce marks
        // it as replayed.
        QCOMPARE(second.fault, TSignatureFault::Replayed);
    }

    void replayCacheOfTheServer()
    {
        Fixture keys(0);
        TSignatureVerifier verifier(keys.caFile());
        CountingCache cache;
        verifier.setReplayCache(&cache);
        const QString good = librarySign(keys, "1");
        QVERIFY(verifier.verify(good).ok());
        QCOMPARE(verifier.verify(good).fault, TSignatureFault::Replayed);
        // Each verify that reaches the replay step calls the cache once: the first call stores the
        // key, the second finds it.
        QCOMPARE(cache.calls, 2);
        // A refused signature is never recorded.
        verifier.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(3600); });
        QCOMPARE(verifier.verify(librarySign(keys, "2")).fault, TSignatureFault::StaleSigningTime);
        QCOMPARE(cache.calls, 2);
        // The refused signature never reached the cache, so only the first key is stored.
        QCOMPARE(cache.inner.size(), 1);
    }

    // Each row names a way of building a bad signature, the fault it must produce and the exact
    // text shown to the user; several faults share one message.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<TSignatureFault>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("tampered text") << "tampered" << TSignatureFault::BadSignature
                                       << QStringLiteral("Подпись неверна: подписанный текст изменён или подпись повреждена.");
        QTest::newRow("another authority") << "stranger" << TSignatureFault::Untrusted
                                           << QStringLiteral("Сертификат подписи не выдан доверенным центром сертификации.");
        QTest::newRow("self-signed signer") << "self-signed" << TSignatureFault::Untrusted
                                            << QStringLiteral("Сертификат подписи не выдан доверенным центром сертификации.");
        QTest::newRow("expired certificate") << "expired" << TSignatureFault::CertificateTime
                                             << QStringLiteral("Срок действия сертификата подписи истёк или ещё не наступил.");
        QTest::newRow("certificate not yet valid") << "future" << TSignatureFault::CertificateTime
                                                   << QStringLiteral("Срок действия сертификата подписи истёк или ещё не наступил.");
        QTest::newRow("signed 10 minutes ago") << "stale" << TSignatureFault::StaleSigningTime
                                               << QStringLiteral("Время подписания отличается от времени сервера более чем на 5 мин.");
        QTest::newRow("signed 10 minutes ahead") << "ahead" << TSignatureFault::StaleSigningTime
                                                 << QStringLiteral("Время подписания отличается от времени сервера более чем на 5 мин.");
        QTest::newRow("no signing time") << "no-time" << TSignatureFault::NoSigningTime
                                         << QStringLiteral("В подписи нет времени подписания.");
        const QString malformed = QStringLiteral("Подписанная строка повреждена или не является подписанным сообщением.");
        QTest::newRow("empty") << "empty" << TSignatureFault::Malformed << malformed;
        QTest::newRow("not base64") << "not-base64" << TSignatureFault::Malformed << malformed;
        QTest::newRow("base64 of garbage") << "garbage" << TSignatureFault::Malformed << malformed;
        QTest::newRow("truncated") << "truncated" << TSignatureFault::Malformed << malformed;
        QTest::newRow("detached") << "detached" << TSignatureFault::Malformed << malformed;
        QTest::newRow("key usage without signing")
            << "key-usage" << TSignatureFault::KeyUsage
            << QStringLiteral("Сертификат не предназначен для электронной подписи: использование его ключа её не допускает.");
        QTest::newRow("no signing-certificate-v2")
            << "no-signing-certificate" << TSignatureFault::NoSigningCertificate
            << QStringLiteral("В подписи нет подписанного атрибута signing-certificate-v2 с сертификатом подписавшего.");
        QTest::newRow("re-pointed to another certificate of the key")
            << "re-pointed" << TSignatureFault::WrongSigningCertificate
            << QStringLiteral("Подпись указывает не тот сертификат, под которым она выработана.");
        QTest::newRow("signed before the certificate's time")
            << "before-certificate" << TSignatureFault::CertificateTime
            << QStringLiteral("Подпись выработана вне срока действия сертификата подписи.");
    }
    // Builds the signature for the row's kind, sometimes adjusts the verifier's clock, then
    // requires that exactly the listed fault and message come back.
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(TSignatureFault, fault);
        QFETCH(QString, message);
        Fixture keys(0);
        TSignatureVerifier verifier(keys.caFile());
        QString signature;
        // The text is embedded in the signature (not detached), so its bytes can be found and
        // altered inside the DER.
        const QByteArray text = "<decision sum=\"100\"/>";
        if (kind == QLatin1String("tampered")) {
            QByteArray der = QByteArray::fromBase64(librarySign(keys, text).toLatin1());
            const qsizetype at = der.indexOf("sum=\"100\"");
            QVERIFY(at > 0);
            // The match begins at 's' of sum="100"; offset 5 is the first digit, so the signed
            // text becomes sum="900" while the DER structure stays intact.
            der[at + 5] = '9';
            signature = QString::fromLatin1(der.toBase64());
        } else if (kind == QLatin1String("stranger")) {
            // A second Fixture has its own authority, which the verifier built from keys.caFile()
            // does not trust.
            Fixture other(0, QStringLiteral("petrov"));
            signature = librarySign(other, text);
        } else if (kind == QLatin1String("self-signed")) {
            // A nullptr issuer produces a self-signed certificate over the user's own key, so only
            // the chain to the authority is wrong.
            Cert self = issue({{kOidCn, QStringLiteral("ivanov")}}, keys.user.key, nullptr);
            signature = cmsSign(self, text);
        } else if (kind == QLatin1String("expired")) {
            // Valid from two years ago until one day ago, issued by the trusted authority to a new
            // key.
            const Cert old = issue({{kOidCn, QStringLiteral("ivanov")}}, newKey(), &keys.ca, -2L * 365 * 86400,
                                   -86400);
            signature = cmsSign(old, text);
        } else if (kind == QLatin1String("future")) {
            // Valid from one day to two days ahead: trusted, but not yet in force.
            const Cert later = issue({{kOidCn, QStringLiteral("ivanov")}}, newKey(), &keys.ca, 86400, 2L * 86400);
            signature = cmsSign(later, text);
        } else if (kind == QLatin1String("stale") || kind == QLatin1String("ahead")) {
            signature = librarySign(keys, text);
            // A clock 600 s ahead makes the signature look ten minutes old; -600 makes it look ten
            // minutes in the future. Both go past the five minutes the message names.
            const int shift = kind == QLatin1String("stale") ? 600 : -600;
            verifier.setClock([shift] { return QDateTime::currentDateTimeUtc().addSecs(shift); });
        } else if (kind == QLatin1String("no-time")) {
            // CMS_NOATTR leaves out the signed attributes, so the signature carries no signing
            // time.
            signature = cmsSign(keys.user, text, {}, CMS_NOATTR);
        } else if (kind == QLatin1String("not-base64")) {
            // The text contains characters outside the base64 alphabet.
            signature = QStringLiteral("это не подпись!");
        } else if (kind == QLatin1String("garbage")) {
            // Decodes cleanly, but the 16 bytes are not a CMS structure.
            signature = QString::fromLatin1(QByteArray("0123456789abcdef").toBase64());
        } else if (kind == QLatin1String("truncated")) {
            const QByteArray der = QByteArray::fromBase64(librarySign(keys, text).toLatin1());
            // Cutting 20 bytes off the end leaves DER whose lengths promise more data than is
            // present.
            signature = QString::fromLatin1(der.left(der.size() - 20).toBase64());
        } else if (kind == QLatin1String("detached")) {
            // CMS_DETACHED leaves the signed text out of the signature, and the verifier treats a
            // signature with no embedded text as malformed.
            signature = cmsSign(keys.user, text, {}, CMS_DETACHED);
        } else if (kind == QLatin1String("key-usage")) {
            // A critical key usage that allows only keyEncipherment forbids digital signatures,
            // even though the certificate chains to the trusted authority and covers the current
            // time.
            const Cert encipherOnly = issue({{kOidCn, QStringLiteral("ivanov")}}, keys.user.key, &keys.ca, -3600,
                                            86400, "critical,keyEncipherment");
            signature = cmsSign(encipherOnly, text);
        } else if (kind == QLatin1String("no-signing-certificate")) {
            signature = cmsSign(keys.user, text, {}, 0, false);
        } else if (kind == QLatin1String("re-pointed")) {
            // Signed under the "Инспектор" certificate, presented as signed under the key's own.
            const Cert inspector = issue({{kOidCn, QStringLiteral("ivanov")}, {kOidPost, QStringLiteral("Инспектор")}},
                                         keys.user.key, &keys.ca);
            // repointed makes the signature name keys.user as its certificate; the result carries
            // both certificates, so the verifier has to notice that the named one is not the one
            // the signature was made under.
            signature = repointed(cmsSign(inspector, text), keys.user);
            QCOMPARE(certificatesIn(signature), 2);
        } else if (kind == QLatin1String("before-certificate")) {
            // The clock of the signer ran four minutes behind the certificate's start.
            const Cert fresh = issue({{kOidCn, QStringLiteral("ivanov")}}, keys.user.key, &keys.ca, 60, 86400);
            verifier.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(120); });
            // Signed at -180 s, which is 240 s before the certificate starts and exactly 300 s
            // behind the verifier's clock, so the row expects a certificate-time refusal rather
            // than a stale signing time.
            signature = cmsSignAt(fresh, text, -180);
        }
        const TSignatureCheck check = verifier.verify(signature);
        QCOMPARE(check.fault, fault);
        QCOMPARE(check.message, message);
        QVERIFY(!check.ok());
    }

    // Eight threads verify one shared signature, and the first four also verify one distinct
    // signature each; exactly one shared acceptance and all four distinct ones prove that the
    // replay check and the record are atomic across threads.
    void concurrentChecksAcceptASignatureOnce()
    {
        // The server checks on several threads at once: one verifier, one cache.
        Fixture keys(0);
        TSignatureVerifier verifier(keys.caFile());
        QStringList distinct;
        for (int i = 0; i < 4; ++i)
            distinct << librarySign(keys, QByteArray::number(i));
        const QString shared = librarySign(keys, "shared");
        std::atomic<int> acceptedShared{0}, acceptedDistinct{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Capturing t by value keeps each thread's index; everything else, including the
            // verifier, is shared by reference.
            threads.emplace_back([&, t] {
                if (verifier.verify(shared).ok())
                    ++acceptedShared;
                // Only threads 0 to 3 have a distinct signature, because distinct holds four
                // entries.
                if (t < distinct.size() && verifier.verify(distinct[t]).ok())
                    ++acceptedDistinct;
            });
        }
        for (std::thread &th : threads)
            th.join();
        QCOMPARE(acceptedShared.load(), 1);
        QCOMPARE(acceptedDistinct.load(), 4);
    }

    void signatureWithinTheSkewIsAccepted()
    {
        Fixture keys(0);
        // The second argument widens the allowed signing-time skew to 900 s, so the same 600 s
        // shift that the "stale" row refuses is accepted here.
        TSignatureVerifier verifier(keys.caFile(), 900);
        verifier.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(600); });
        QVERIFY(verifier.verify(librarySign(keys, "1")).ok());
    }

    // Revocation lists of the server's file: a listed certificate, and every
    // case where the list cannot vouch for a certificate, are refused.
    void revocation_data()
    {
        // Each row names how the revocation list file is prepared and the fault expected; None
        // means the signature must pass.
        QTest::addColumn<QString>("list");
        QTest::addColumn<TSignatureFault>("fault");
        QTest::newRow("signer's certificate listed") << "revoked" << TSignatureFault::Revoked;
        QTest::newRow("list without the signer") << "others" << TSignatureFault::None;
        QTest::newRow("list past its next update") << "outdated" << TSignatureFault::RevocationUnknown;
        QTest::newRow("list of another authority") << "foreign" << TSignatureFault::RevocationUnknown;
        QTest::newRow("no list in the file") << "empty" << TSignatureFault::RevocationUnknown;
        QTest::newRow("file missing") << "missing" << TSignatureFault::RevocationUnknown;
    }
    // Fixture(1) signs under attrCerts[0], so that is the certificate the list has to name for a
    // revocation to show.
    void revocation()
    {
        QFETCH(QString, list);
        QFETCH(TSignatureFault, fault);
        Fixture keys(1);
        const QString crl = keys.path(QStringLiteral("crl.pem"));
        const Cert other = issue({{kOidCn, QStringLiteral("petrov")}}, newKey(), &keys.ca);
        // Nothing is written for "missing", so the file does not exist when setCrlFile is called.
        if (list == QLatin1String("revoked"))
            writeFile(crl, crlPem(keys.ca, {other, keys.attrCerts[0]}));
        else if (list == QLatin1String("others"))
            writeFile(crl, crlPem(keys.ca, {other}));
        else if (list == QLatin1String("outdated"))
            writeFile(crl, crlPem(keys.ca, {}, -30L * 86400, -86400));
        else if (list == QLatin1String("foreign"))
            writeFile(crl, crlPem(authority(QStringLiteral("Чужой УЦ")), {}));
        else if (list == QLatin1String("empty"))
            writeFile(crl, "");
        TSignatureVerifier verifier(keys.caFile());
        // setCrlFile fails only when no list can be read; an outdated or foreign list loads but
        // cannot vouch for the signer, so verify refuses it anyway.
        QCOMPARE(verifier.setCrlFile(crl), list != QLatin1String("empty") && list != QLatin1String("missing"));
        const TSignatureCheck check = verifier.verify(librarySign(keys, "1"));
        QCOMPARE(check.fault, fault);
        if (fault == TSignatureFault::Revoked)
            QCOMPARE(check.message, QStringLiteral("Сертификат подписи отозван."));
        if (fault == TSignatureFault::RevocationUnknown)
            QCOMPARE(check.message, QStringLiteral("Не удалось проверить, не отозван ли сертификат подписи: нет "
                                                   "действующего списка отозванных сертификатов его центра."));
    }

    // The verifier notices when the list file is replaced after setCrlFile and uses the new
    // content on the next verify.
    void revocationListIsReadAgainWhenItChanges()
    {
        Fixture keys(1);
        const QString crl = keys.path(QStringLiteral("crl.pem"));
        writeFile(crl, crlPem(keys.ca, {}));
        TSignatureVerifier verifier(keys.caFile());
        QVERIFY(verifier.setCrlFile(crl));
        QVERIFY(verifier.verify(librarySign(keys, "1")).ok());
        // A new list in place, as the authority's tools write it: written beside, renamed over.
        writeFile(crl + QStringLiteral(".new"), crlPem(keys.ca, {keys.attrCerts[0]}));
        QFile::remove(crl);
        QVERIFY(QFile::rename(crl + QStringLiteral(".new"), crl));
        QCOMPARE(verifier.verify(librarySign(keys, "1")).fault, TSignatureFault::Revoked);
        // Broken later: refused, not let through on the old list.
        writeFile(crl, "-----BEGIN X509 CRL-----\nbroken\n-----END X509 CRL-----\n");
        QCOMPARE(verifier.verify(librarySign(keys, "1")).fault, TSignatureFault::RevocationUnknown);
        // crlError keeps the reason the last read failed.
        QVERIFY(!verifier.crlError().isEmpty());
    }

    void unreadableAuthorityFile()
    {
        Fixture keys(0);
        writeFile(keys.path(QStringLiteral("empty.pem")), "");
        // A missing file and an empty file both leave the verifier without a trusted authority.
        for (const QString &file : {keys.path(QStringLiteral("missing.pem")), keys.path(QStringLiteral("empty.pem"))}) {
            TSignatureVerifier verifier(file);
            QVERIFY(!verifier.isReady());
            const TSignatureCheck check = verifier.verify(librarySign(keys, "1"));
            QCOMPARE(check.fault, TSignatureFault::NotConfigured);
            // The refusal names the authority file, so the operator can see which path failed.
            QVERIFY(check.message.contains(file));
        }
    }
};

// Provides main with a QCoreApplication and no GUI, then runs every private slot of TestSignCheck.
QTEST_GUILESS_MAIN(TestSignCheck)
#include "test_signcheck.moc"
