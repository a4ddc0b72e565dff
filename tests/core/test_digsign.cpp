// The signing wrapper over the real signature library in its non-interactive mode.
#include "RecordingMessenger.h"
#include "SignTestKeys.h"
#include "TestHome.h"
#include "base/DataModule.h"
#include "decisions/DigSign.h"
#include "decisions/SignDocument.h"
#include "decisions/SignatureCheck.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <stdexcept>

using namespace signtest;
using velaris::AvestCertOk;
using velaris::TDigSign;
using velaris::TSignatureVerifier;

namespace {

// Records what the choice window would have been offered and answers with a fixed index.
struct Chooser {
    // Index handed back on every call; 0 picks the first caption offered and 1 the second,
    // matching the order of attrCerts().
    int answer = 0;
    // One entry per call, in call order, so its size counts how many times the choice window would
    // have been shown.
    QList<QStringList> offered;
    // The lambda captures this, so the Chooser must stay alive for as long as any wrapper or
    // process-wide setting may still call the returned function.
    velaris::TAttrCertChooser fn()
    {
        return [this](const QStringList &captions) {
            offered.append(captions);
            return answer;
        };
    }
};

// Returns the signer's fingerprint, or a "refused: " text on failure, so a QCOMPARE against a
// fingerprint fails while still showing the verifier's reason.
QString signerOf(const TSignatureVerifier &verifier, const QString &signature, QByteArray *content = nullptr)
{
    const velaris::TSignatureCheck check = verifier.verify(signature);
    if (!check.ok())
        return QStringLiteral("refused: ") + check.message;
    // Content is copied out only on success; on refusal the caller's buffer is left untouched.
    if (content)
        *content = check.content;
    return check.signer.fingerprint;
}

} // namespace

// Tests TDigSign against the signature library found in VELARIS_LIB_DIR, with keys and
// configuration written by a Fixture and named through VELARIS_SIGN_CONFIG.
class TestDigSign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before every test; clearing the process-wide chooser keeps one set by an
    // earlier test from answering in the next.
    void init() { velaris::setAttrCertChooser({}); }

    // Sets up two attribute certificates, has the chooser pick the second (answer 1), and checks
    // that the choice survives the list being rebuilt between signatures until ClearAttrCert
    // forgets it.
    void signsTwiceUnderTheChosenCertificate()
    {
        RecordingMessenger messages;
        Fixture keys(2);
        // The wrapper is created and logged in only after this, so it reads the fixture's
        // configuration.
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.available());
        Chooser chooser;
        chooser.answer = 1;
        sign.setChooser(chooser.fn());
        QVERIFY(sign.Login());
        QVERIFY(sign.session() != 0);
        // Both attribute certificates are already listed after Login, even though no choice has
        // been made yet.
        QCOMPARE(sign.attrCerts().size(), size_t(2));
        QVERIFY(chooser.offered.isEmpty()); // nothing is asked before the first signature

        // Trusts only the fixture's authority file, so a signature verifies only if it chains to
        // that authority.
        TSignatureVerifier verifier(keys.caFile());
        QString first, second;
        QVERIFY(sign.Sign(QStringLiteral("1"), first, false));
        QCOMPARE(chooser.offered.size(), 1);
        // Captions come in the same order as attrCerts(), so answer 1 selects the second entry,
        // the one whose fingerprint is checked below.
        QCOMPARE(chooser.offered[0],
                 (QStringList{QStringLiteral("Инспектор - ИМНС по Советскому району г. Минска"),
                              QStringLiteral("Начальник отдела - ИМНС по Ленинскому району г. Минска")}));
        // Keeps the chosen entry's handle so the next signature can prove the list was rebuilt
        // rather than reused.
        const uint32_t handleAtFirst = sign.attrCerts()[1]->handle;

        // The list is rebuilt before this signature and the first one's handles
        // are closed; the choice is found again by the certificate itself.
        QVERIFY2(sign.Sign(QStringLiteral("Второе решение"), second, false), qPrintable(sign.lastError()));
        QVERIFY(sign.attrCerts()[1]->handle != handleAtFirst);
        // Still one offer: the rebuilt list did not reopen the choice.
        QCOMPARE(chooser.offered.size(), 1);
        QByteArray content;
        QCOMPARE(signerOf(verifier, first, &content), keys.attrCerts[1].fingerprint());
        // The signed content is the text as UTF-8 bytes; "1" stays a single byte.
        QCOMPARE(content, QByteArray("1"));
        QCOMPARE(signerOf(verifier, second, &content), keys.attrCerts[1].fingerprint());
        QCOMPARE(content, QStringLiteral("Второе решение").toUtf8());
        // A successful run shows the user no message.
        QVERIFY(messages.messages.isEmpty());

        // Forgetting the choice asks again.
        sign.ClearAttrCert();
        // Switching the answer shows that the fresh choice, not the old one, decides the third
        // signer.
        chooser.answer = 0;
        QString third;
        QVERIFY(sign.Sign(QStringLiteral("3"), third, false));
        QCOMPARE(chooser.offered.size(), 2);
        // The third signature falls to attrCerts[0], matching answer 0 and the second offer.
        QCOMPARE(signerOf(verifier, third), keys.attrCerts[0].fingerprint());
    }

    // Checks how many certificates each signature embeds: the first signature of a wrapper and any
    // forced one (last argument true) carry two, the others one.
    void firstSignatureCarriesTheChain()
    {
        // A single attribute certificate; the chooser keeps its default answer 0.
        Fixture keys(1);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        Chooser chooser;
        sign.setChooser(chooser.fn());
        QVERIFY(sign.Login());
        QString s1, s2, s3, s4;
        QVERIFY(sign.Sign(QStringLiteral("1"), s1, false)); // 0x2100000
        QVERIFY(sign.Sign(QStringLiteral("2"), s2, false)); // 0x2100800
        QVERIFY(sign.Sign(QStringLiteral("3"), s3, true));  // forced 0x2100000
        QVERIFY(sign.Sign(QStringLiteral("4"), s4, false));
        // Only the first and the forced signatures have two certificates; the fourth, after a
        // forced one, is back to one.
        QCOMPARE(certificatesIn(s1), 2);
        QCOMPARE(certificatesIn(s2), 1);
        QCOMPARE(certificatesIn(s3), 2);
        QCOMPARE(certificatesIn(s4), 1);
        // Base64 without line breaks.
        QVERIFY(!s1.contains(QLatin1Char('\n')));
        // Both forms verify against the authority alone.
        TSignatureVerifier verifier(keys.caFile());
        // The two-certificate and one-certificate forms both verify, each against the authority
        // file alone.
        QCOMPARE(signerOf(verifier, s1), keys.attrCerts[0].fingerprint());
        QCOMPARE(signerOf(verifier, s2), keys.attrCerts[0].fingerprint());
    }

    // A wrapper created and destroyed in an inner scope must not disturb a wrapper that was logged
    // in before it.
    void shortLivedWrapperLeavesTheOtherWorking()
    {
        // Key sign-in uses a wrapper of its own while the data module may hold another.
        Fixture keys(1);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign kept(QStringLiteral(VELARIS_LIB_DIR));
        Chooser chooser;
        kept.setChooser(chooser.fn());
        QVERIFY(kept.Login());
        {
            TDigSign signIn(QStringLiteral(VELARIS_LIB_DIR));
            signIn.setChooser(chooser.fn());
            QVERIFY(signIn.Login());
            // Each wrapper gets its own session handle.
            QVERIFY(signIn.session() != kept.session());
            QString signature;
            QVERIFY(signIn.Sign(QStringLiteral("1"), signature, false));
        }
        QString signature;
        // After the inner wrapper's destructor has run, the kept wrapper still signs under its own
        // session.
        QVERIFY(kept.Sign(QStringLiteral("Решение"), signature, false));
        QCOMPARE(signerOf(TSignatureVerifier(keys.caFile()), signature), keys.attrCerts[0].fingerprint());
    }

    // With no attribute certificates the chooser is never called and the signature carries the
    // user's own certificate.
    void keyWithoutAttributeCertificatesSignsUnderItsOwn()
    {
        Fixture keys(0);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        Chooser chooser;
        sign.setChooser(chooser.fn());
        QVERIFY(sign.Login());
        QString signature;
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        QVERIFY(chooser.offered.isEmpty());
        QCOMPARE(signerOf(TSignatureVerifier(keys.caFile()), signature), keys.user.fingerprint());
    }

    // "how" selects the kind of failure to choose; "shown" is the message expected for the user,
    // empty where none is expected.
    void noCertificateChosen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::newRow("window closed") << "cancel" << QString();
        QTest::newRow("no window at all") << "none" << QString();
        QTest::newRow("window failed")
            << "throw" << QStringLiteral("Ошибка выбора атрибутных сертификатов. Обратитесь к разработчику...\r\nсбой окна");
    }
    // Whether the choice is cancelled, missing or throws, Sign fails with the same fixed text, and
    // only a throwing chooser also shows a message.
    void noCertificateChosen()
    {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        RecordingMessenger messages;
        Fixture keys(2);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        // For "none" no chooser is set, and init() has cleared the process-wide one, so the
        // wrapper has nothing to ask.
        if (how == QLatin1String("cancel"))
            sign.setChooser([](const QStringList &) { return -1; });
        else if (how == QLatin1String("throw"))
            sign.setChooser([](const QStringList &) -> int { throw std::runtime_error("сбой окна"); });
        QVERIFY(sign.Login());
        QString signature;
        QVERIFY(!sign.Sign(QStringLiteral("1"), signature, false));
        // On failure the signature out parameter holds the error text instead of a signature.
        QCOMPARE(signature, QStringLiteral("Атрибут сертификата не выбран."));
        QCOMPARE(sign.lastError(), signature);
        // Cancel and a missing chooser are silent; the exception's text is appended to the shown
        // message only for "throw".
        QCOMPARE(messages.messages.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(messages.messages[0].text, shown);
    }

    // A wrapper without a chooser of its own falls back to the one set for the whole process.
    void processWideChooserServesEveryWrapper()
    {
        Fixture keys(2);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        Chooser chooser;
        chooser.answer = 0;
        velaris::setAttrCertChooser(chooser.fn());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.Login());
        QString signature;
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        QCOMPARE(chooser.offered.size(), 1);
        // Reset before chooser leaves scope, because the stored function still captures its
        // address.
        velaris::setAttrCertChooser({});
    }

    // Rewrites the password file with an incorrect password, owner-only as before, so Login
    // reaches the library and is refused there.
    void wrongPasswordFailsTheLogin()
    {
        RecordingMessenger messages;
        Fixture keys(1);
        writeFile(keys.path(QStringLiteral("ivanov.pass")), "wrong\n", QFile::ReadOwner | QFile::WriteOwner);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.available());
        QVERIFY(!sign.Login());
        // The library's raw result is kept for callers, alongside the text shown to the user.
        QCOMPARE(sign.loginResult(), 0xE82A0132u);
        // A refused login leaves no session behind.
        QCOMPARE(sign.session(), 0u);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(messages.messages[0].text, QStringLiteral("неверный пароль личного ключа."));
        // lastError() holds the same text that was shown.
        QCOMPARE(sign.lastError(), messages.messages[0].text);
        // The password itself is never shown.
        QVERIFY(!messages.messages[0].text.contains(keys.password));
        QString signature;
        // Without a session Sign fails and clears the out parameter rather than leaving stale text
        // in it.
        QVERIFY(!sign.Sign(QStringLiteral("1"), signature, false));
        QVERIFY(signature.isEmpty());
    }

    // Puts a copy of the library, the key, its password file and a configuration side by side in a
    // temporary folder, first with the environment variable unset and then with it naming that
    // same file.
    void signingWithoutPasswordOnlyThroughTheEnvironment()
    {
        // A copy of the library with a configuration of the non-interactive mode next to it.
        RecordingMessenger messages;
        Fixture keys(1);
        QTemporaryDir install(velaris::privateTempFolder() + QStringLiteral("/install-XXXXXX"));
        QVERIFY(QFile::copy(QStringLiteral(VELARIS_LIB_DIR "/") + TDigSign::libraryFileName(),
                            install.filePath(TDigSign::libraryFileName())));
        QVERIFY(QDir(install.path()).mkdir(QStringLiteral("keys")));
        QVERIFY(QFile::copy(keys.path(QStringLiteral("keys/ivanov.p12")), install.filePath(QStringLiteral("keys/ivanov.p12"))));
        writeFile(install.filePath(QStringLiteral("ivanov.pass")), keys.password.toUtf8() + "\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        keys.writeConfig(install.filePath(QStringLiteral("AvCryptMail.ini")), QStringLiteral("ivanov.p12"),
                         QStringLiteral("ivanov.pass"));
        // Unset so the only configuration that could be found is the file beside the library copy.
        qunsetenv("VELARIS_SIGN_CONFIG");
        {
            TDigSign sign(install.path());
            QVERIFY(sign.available());
            // The library is available, yet Login is refused, because a configuration that does
            // not prompt for a password was found beside it instead of through the environment.
            QVERIFY(!sign.Login());
            QCOMPARE(sign.loginResult(), 0xE82A013Bu);
            QCOMPARE(messages.messages.size(), 1);
            QCOMPARE(messages.messages[0].text,
                     QStringLiteral("подпись без ввода пароля настраивается только переменной окружения "
                                    "VELARIS_SIGN_CONFIG, не файлом рядом с библиотекой."));
        }
        // The same file named by the environment signs.
        qputenv("VELARIS_SIGN_CONFIG", install.filePath(QStringLiteral("AvCryptMail.ini")).toLocal8Bit());
        TDigSign sign(install.path());
        QVERIFY2(sign.Login(), qPrintable(sign.lastError()));
        QString signature;
        // A chooser is set before signing; this one always picks the first certificate.
        sign.setChooser([](const QStringList &) { return 0; });
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
    }

    // An empty folder holds no library: every call fails, and none of them shows the user
    // anything.
    void missingLibraryFailsQuietly()
    {
        RecordingMessenger messages;
        QTemporaryDir empty(velaris::privateTempFolder() + QStringLiteral("/nolib-XXXXXX"));
        TDigSign sign(empty.path());
        QVERIFY(!sign.libraryLoaded());
        QVERIFY(!sign.available());
        QVERIFY(!sign.Login());
        sign.LoadAttrCerts();
        QVERIFY(sign.attrCerts().empty());
        // Prefilled so the test can see Sign clearing the out parameter.
        QString signature = QStringLiteral("old");
        QVERIFY(!sign.Sign(QStringLiteral("1"), signature, false));
        QVERIFY(signature.isEmpty());
        QString text;
        // AvestCertOk also gives up when the wrapper has no library, even with a builder that
        // would return text.
        QVERIFY(!AvestCertOk(&sign, 1, [](int) { return QStringLiteral("<doc/>"); }, text, signature, false, false));
        QVERIFY(messages.messages.isEmpty());
    }

    // "table" is the wrapper's own text for a code and "library" the text once the library is
    // loaded; rows cover codes both know, one only the library knows, and one neither knows.
    void errorTexts_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("library");
        QTest::newRow("memory") << 0xE82A0101u << QStringLiteral("ошибка при распределении памяти")
                                << QStringLiteral("ошибка при распределении памяти");
        QTest::newRow("buffer") << 0xE82A010Cu << QStringLiteral("выходной буфер слишком мал")
                                << QStringLiteral("выходной буфер слишком мал");
        QTest::newRow("flags") << 0xE82A0121u << QStringLiteral("функции переданы неверные флаги.")
                               << QStringLiteral("функции переданы неверные флаги.");
        QTest::newRow("internal") << 0xE82A0124u << QStringLiteral("внутренняя ошибка библиотеки.")
                                  << QStringLiteral("внутренняя ошибка библиотеки.");
        QTest::newRow("parameter") << 0xE82A0129u << QStringLiteral("параметр функции неверен")
                                   << QStringLiteral("параметр функции неверен");
        QTest::newRow("no more: the library's only") << 0xE82A0125u << QString()
                                                     << QStringLiteral("больше нет сертификатов.");
        QTest::newRow("unknown to both") << 0xE82A01FFu << QString() << QString();
    }
    void errorTexts()
    {
        QFETCH(uint32_t, code);
        QFETCH(QString, table);
        QFETCH(QString, library);
        QTemporaryDir empty(velaris::privateTempFolder() + QStringLiteral("/nolib-XXXXXX"));
        // Without a library, ErrorText falls back to the wrapper's own table.
        QCOMPARE(TDigSign(empty.path()).ErrorText(code), table);
        // The static table lookup agrees with that fallback.
        QCOMPARE(TDigSign::tableErrorText(code), table);
        // With the library loaded, its own text is returned; for a code neither knows the result
        // is empty.
        QCOMPARE(TDigSign(QStringLiteral(VELARIS_LIB_DIR)).ErrorText(code), library);
    }

    // AvestCertOk takes the wrapper, a document kind, a builder, the text and signature out
    // parameters, forceFirst and keepCert; this test checks login, certificate count and when the
    // choice is kept or forgotten.
    void avestCertOkKeepsOrForgetsTheCertificate()
    {
        Fixture keys(2);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        Chooser chooser;
        chooser.answer = 1;
        sign.setChooser(chooser.fn());
        QList<int> built;
        // Records every kind it is asked to build; kind 0 yields an empty text, which stands for
        // nothing to sign.
        auto build = [&](int kind) {
            built.append(kind);
            return kind == 0 ? QString() : QStringLiteral("<doc kind=\"%1\"/>").arg(kind);
        };
        TSignatureVerifier verifier(keys.caFile());
        QString text = QStringLiteral("x"), signature = QStringLiteral("y");

        // Logs in by itself, keeps the choice for the next document.
        QCOMPARE(sign.session(), 0u);
        // Session is 0 before this call, so AvestCertOk logs in by itself; keepCert true keeps the
        // choice.
        QVERIFY(AvestCertOk(&sign, 1, build, text, signature, false, true));
        QVERIFY(sign.session() != 0);
        QCOMPARE(text, QStringLiteral("<doc kind=\"1\"/>"));
        QByteArray content;
        QCOMPARE(signerOf(verifier, signature, &content), keys.attrCerts[1].fingerprint());
        // The text out parameter is exactly the content that was signed.
        QCOMPARE(content, text.toUtf8());
        // The choice kept by the previous call is reused, so the chooser is not asked; forceFirst
        // gives two certificates, and keepCert false forgets the choice afterwards.
        QVERIFY(AvestCertOk(&sign, 2, build, text, signature, true, false));
        QCOMPARE(chooser.offered.size(), 1);
        QCOMPARE(certificatesIn(signature), 2); // forceFirst
        QVERIFY(sign.selectedCertificate().isEmpty());
        // keepCert false: the next document asks again.
        QVERIFY(AvestCertOk(&sign, 3, build, text, signature, false, false));
        // The choice was forgotten, so a second offer is made, and without forceFirst the
        // signature has one certificate.
        QCOMPARE(chooser.offered.size(), 2);
        QCOMPARE(certificatesIn(signature), 1);
        // The builder is called exactly once per call, with the kind that was passed.
        QCOMPARE(built, (QList<int>{1, 2, 3}));

        // Nothing to sign: both outs empty, nothing asked, the choice still forgotten.
        QVERIFY(AvestCertOk(&sign, 1, build, text, signature, false, true));
        QVERIFY(!sign.selectedCertificate().isEmpty());
        // A third offer was made for the previous call; kind 0 builds nothing, so the call fails,
        // both outs are emptied and no chooser is asked.
        QVERIFY(!AvestCertOk(&sign, 0, build, text, signature, false, false));
        QVERIFY(text.isEmpty());
        QVERIFY(signature.isEmpty());
        // Even though nothing was signed, keepCert false still clears the choice kept by the
        // previous call.
        QVERIFY(sign.selectedCertificate().isEmpty());
        QCOMPARE(chooser.offered.size(), 3);
        // No wrapper at all.
        QVERIFY(!AvestCertOk(nullptr, 1, build, text, signature, false, false));
    }

    // Cases for how a text is prepared before signing: a leading declaration is rewritten to
    // declare UTF-8 in double quotes, a declaration found later in the text is removed, and other
    // text is left as it is.
    void signedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("signedText");
        QTest::newRow("declaration at the start declares UTF-8")
            << "<?xml version=\"1.0\" encoding=\"windows-1251\"?><doc a=\"Ё\"/>"
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc a=\"Ё\"/>";
        QTest::newRow("in apostrophes") << "<?xml version='1.0' encoding='windows-1251'?>\r\n<doc/>"
                                        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<doc/>";
        // The inner declaration sits inside the outer element, so it is dropped rather than
        // rewritten.
        QTest::newRow("an embedded part's declaration is dropped")
            << "<insp_accept nds_sum_all=\"12.5\"><?xml version=\"1.0\" encoding=\"windows-1251\"?><registry_document/></insp_accept>"
            << "<insp_accept nds_sum_all=\"12.5\"><registry_document/></insp_accept>";
        QTest::newRow("no declaration: unchanged, line ends too") << "<decline_document m=\"а&#13;&#10;б\">\r\n</decline_document>"
                                                                 << "<decline_document m=\"а&#13;&#10;б\">\r\n</decline_document>";
        // Only a declaration named exactly "xml" counts; "xml-stylesheet" is left alone.
        QTest::newRow("a processing instruction is no declaration") << "<?xml-stylesheet href=\"a\"?><doc/>"
                                                                   << "<?xml-stylesheet href=\"a\"?><doc/>";
    }
    void signedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, signedText);
        // The byte form equals the UTF-8 encoding of the string form.
        QCOMPARE(velaris::SignedText(text), signedText);
        QCOMPARE(velaris::SignedTextBytes(text), signedText.toUtf8());
        // Running the result through again changes nothing.
        QCOMPARE(velaris::SignedText(signedText), signedText);
    }

    // The data module builds the text of a kind with the builder its window
    // registered, signs what it will send, and keeps or forgets the certificate.
    void dataModuleSignsTheTextOfAKind_data()
    {
        // "kind" is the kind requested; "builder" is the kind whose registered builder is expected
        // to produce the text.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("builder");
        QTest::newRow("declaration") << -1 << -1;
        QTest::newRow("decline") << 0 << 0;
        QTest::newRow("acceptance") << 1 << 1;
        QTest::newRow("notification") << 2 << 2;
        QTest::newRow("unconfirmed") << 3 << 3;
        // Kinds without a builder of their own, 7 and -2 here, are served by the kind 0 builder.
        QTest::newRow("any other kind: the decline document") << 7 << 0;
        QTest::newRow("a negative one likewise") << -2 << 0;
    }
    void dataModuleSignsTheTextOfAKind()
    {
        QFETCH(int, kind);
        QFETCH(int, builder);
        Fixture keys(2);
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        QTemporaryDir home(velaris::privateTempFolder() + QStringLiteral("/home-XXXXXX"));
        // A data module using options for a private temporary home folder.
        velaris::TDMTv dm(optionsFor(home.path()));
        QString text = QStringLiteral("x"), signature = QStringLiteral("y");
        // Before the sign-in there is no wrapper: nothing is signed.
        QVERIFY(!dm.AvestCertOk(kind, text, signature, false, false));
        QVERIFY(text.isEmpty() && signature.isEmpty());
        dm.CreateDigSign();
        Chooser chooser;
        chooser.answer = 1;
        dm.DigSign()->setChooser(chooser.fn());
        // No window builds it yet: nothing to sign.
        QVERIFY(!dm.AvestCertOk(kind, text, signature, false, true));
        for (int k : {-1, 0, 1, 2, 3}) {
            // Each builder captures its own k, so the kind number inside the text shows which
            // builder ran.
            dm.SetSignDocBuilder(k, [k] {
                return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><doc kind=\"%1\">Решение</doc>").arg(k);
            });
        }
        // The raw builder text still declares windows-1251; the rewrite to UTF-8 happens only on
        // the text out of AvestCertOk.
        QCOMPARE(dm.GetSignDocFromMnsObj(kind), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><doc kind=\"%1\">Решение</doc>").arg(builder));
        QVERIFY(dm.AvestCertOk(kind, text, signature, false, true));
        QCOMPARE(text, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc kind=\"%1\">Решение</doc>").arg(builder));
        QByteArray content;
        TSignatureVerifier verifier(keys.caFile());
        // The signed content equals the UTF-8 bytes of that rewritten text.
        QCOMPARE(signerOf(verifier, signature, &content), keys.attrCerts[1].fingerprint());
        QCOMPARE(content, text.toUtf8());
        // Kept: the next signature does not ask; cleared: it asks again.
        QVERIFY(dm.AvestCertOk(kind, text, signature, true, false));
        QCOMPARE(chooser.offered.size(), 1);
        QVERIFY(dm.AvestCertOk(kind, text, signature, false, true));
        // A second offer, because the previous call forgot the choice; this call keeps it again.
        QCOMPARE(chooser.offered.size(), 2);
        dm.ClearSignCertficate();
        // ClearSignCertficate empties the choice kept by the call before.
        QVERIFY(dm.DigSign()->selectedCertificate().isEmpty());
        // A window that closes withdraws its builder.
        dm.SetSignDocBuilder(builder, {});
        QVERIFY(dm.GetSignDocFromMnsObj(kind).isEmpty());
        // With its builder gone, the kind has no text and signing fails.
        QVERIFY(!dm.AvestCertOk(kind, text, signature, false, false));
    }

    // Runs the demo key script, checks the files it produces, signs with them, and shows that a
    // revocation reaches the verifier.
    void demoKeysOfTheScriptSignAndVerify()
    {
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        // The test depends on both commands and is skipped rather than failed when either is
        // missing.
        if (bash.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no bash or openssl command");
        QTemporaryDir dir(velaris::privateTempFolder() + QStringLiteral("/demo-keys-XXXXXX"));
        const QString out = dir.filePath(QStringLiteral("keys"));
        QProcess script;
        // Arguments: the output folder and the two user names.
        script.start(bash, {QStringLiteral(VELARIS_SOURCE_DIR "/scripts/make-demo-keys.sh"), out,
                            QStringLiteral("inspector"), QStringLiteral("chief")});
        // Waits up to 120 seconds for the script to finish.
        QVERIFY(script.waitForFinished(120000));
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
        const QString printed = QString::fromUtf8(script.readAllStandardOutput());
        // The script's output names the files it created.
        QVERIFY(printed.contains(out + QStringLiteral("/ca/ca.pem")));
        QVERIFY(printed.contains(out + QStringLiteral("/keys/chief.p12")));

        // Passwords readable by their owner only; no private key in the clear anywhere.
        for (const QString &user : {QStringLiteral("inspector"), QStringLiteral("chief")}) {
            const QFileInfo pass(out + QStringLiteral("/passwords/") + user + QStringLiteral(".pass"));
            QVERIFY(pass.exists());
            // No read or write bit for group or others may be set on a password file.
            QCOMPARE(pass.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        }
        // Walks every file below the output folder, subfolders included, looking for a private key
        // stored in the clear.
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("BEGIN PRIVATE KEY"), qPrintable(f.fileName()));
        }

        // Each user gets a configuration file written by the script.
        qputenv("VELARIS_SIGN_CONFIG", (out + QStringLiteral("/inspector.ini")).toLocal8Bit());
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        Chooser chooser;
        sign.setChooser(chooser.fn());
        QVERIFY(sign.Login());
        QString signature;
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        // The demo key has exactly one attribute certificate, so the chooser is offered a single
        // caption.
        QCOMPARE(chooser.offered, (QList<QStringList>{{QStringLiteral("Инспектор - ИМНС (демонстрационная)")}}));
        TSignatureVerifier verifier(out + QStringLiteral("/ca/ca.pem"));
        // Loading the revocation list now lets this same verifier report the revocation made
        // later.
        QVERIFY(verifier.setCrlFile(out + QStringLiteral("/ca/crl.pem")));
        const velaris::TSignatureCheck check = verifier.verify(signature);
        QVERIFY2(check.ok(), qPrintable(check.message));
        // The signer's common name is the user name passed to the script.
        QCOMPARE(check.signer.value(kOidCn), QStringLiteral("inspector"));
        QCOMPARE(check.content, QByteArray("1"));

        // The key files are protected far beyond openssl's 2,048 iterations.
        QProcess info;
        info.start(QStringLiteral("openssl"), {QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-noout"),
                                               QStringLiteral("-in"), out + QStringLiteral("/keys/inspector.p12"),
                                               QStringLiteral("-passin"),
                                               QStringLiteral("file:") + out + QStringLiteral("/passwords/inspector.pass")});
        QVERIFY(info.waitForFinished(120000));
        const QString details = QString::fromUtf8(info.readAllStandardOutput() + info.readAllStandardError());
        QRegularExpression iteration(QStringLiteral("Iteration (\\d+)"));
        int counts = 0;
        for (auto match = iteration.globalMatch(details); match.hasNext(); ++counts)
            QVERIFY2(match.next().captured(1).toInt() >= 600000, qPrintable(details));
        // Exactly three counts must appear; fewer would mean a part of the file was not checked.
        QCOMPARE(counts, 3); // the MAC, the certificates, the key
        QVERIFY2(details.contains(QLatin1String("MAC: sha256")), qPrintable(details));

        // Revoking a user rewrites the list the verifier reads: the next signature is refused.
        script.start(bash, {QStringLiteral(VELARIS_SOURCE_DIR "/scripts/make-demo-keys.sh"), QStringLiteral("--revoke"),
                            QStringLiteral("inspector"), out});
        QVERIFY(script.waitForFinished(120000));
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
        // Signing itself still succeeds after the revocation; the refusal happens only at
        // verification.
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        const velaris::TSignatureCheck revoked = verifier.verify(signature);
        // The verifier built before the revocation now reports Revoked, so it sees the rewritten
        // list without being recreated.
        QCOMPARE(revoked.fault, velaris::TSignatureFault::Revoked);
        // The other user's key still signs.
        qputenv("VELARIS_SIGN_CONFIG", (out + QStringLiteral("/chief.ini")).toLocal8Bit());
        // A new wrapper for the other user, reading chief.ini set just above.
        TDigSign chief(QStringLiteral(VELARIS_LIB_DIR));
        chief.setChooser(chooser.fn());
        QVERIFY(chief.Login());
        QVERIFY(chief.Sign(QStringLiteral("1"), signature, false));
        const velaris::TSignatureCheck still = verifier.verify(signature);
        // The revocation covered only the revoked user; the other user's signature still verifies
        // against the same verifier.
        QVERIFY2(still.ok(), qPrintable(still.message));
    }
};

// Runs the tests without a GUI application object; every choice in these tests comes from a
// chooser function.
QTEST_GUILESS_MAIN(TestDigSign)
#include "test_digsign.moc"
