// The server's check of signed decisions over its real storage (SQLite) and
// the trusted authority and revocation list it is configured with. The texts
// are built by the declaration model and signed through the data module and
// the real signature library, as the workstation signs them; every refused
// decision leaves the server's record of accepted signatures as it was.
#include "SignTestKeys.h"
#include "TestHome.h"
#include "DecisionVerifier.h"
#include "KeySignIn.h"
#include "base/DataModule.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "decisions/SignDocument.h"
#include "document/MemTable.h"
#include "seed/Seeder.h"
#include "storage/Db.h"
#include "storage/UserStore.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;
using namespace velaris::server;
using namespace signtest;

namespace {

// Counts the rows of the accepted-signature table in the shared test database. COUNT(*) always
// yields one row, so -1 appears only if the query produced no row at all. The cases compare this
// count before and after a check rather than against a fixed number.
int acceptedSignatures()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM accepted_signatures"));
    q.exec();
    return q.next() ? int(q.i64(0)) : -1;
}

} // namespace

// Every case runs against one SQLite file and one key set prepared in initTestCase, so accepted
// signatures pile up from case to case. Each case therefore measures the change in
// acceptedSignatures() rather than an absolute count. The declaration model produces the texts,
// the data module signs them as the workstation would, and decisionVerifier() judges them.
class TestDecisionVerifier : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{privateTempFolder() + QStringLiteral("/decisions-XXXXXX")};
    // The fixture is built with two attribute certificates. Index 0 carries the inspector's post
    // and index 1 the chief's, and sign() picks between them by that index.
    std::unique_ptr<Fixture> m_keys;       // the inspector's key: "Инспектор", "Начальник отдела"
    Cert m_chief;                          // the chief's key, of the same authority
    // Issued by the same authority but never written to a file or registered, so the server knows
    // no user for it.
    Cert m_stranger;                       // a key registered for nobody
    qint64 m_inspectorId = 0;
    TMemTable m_descriptor;
    std::unique_ptr<TMnsObject> m_declaration;
    std::unique_ptr<TDMTv> m_dm;           // the inspector's workstation side
    QString m_declineText, m_declarationText;

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Writes the new list beside crl.pem, then replaces crl.pem in one rename. The path given to
    // configureKeySignIn then always names a complete list, and the revoked case relies on the
    // configured check seeing the replacement.
    void publishCrl(const std::vector<Cert> &revoked)
    {
        writeFile(file(QStringLiteral("crl.new")), crlPem(m_keys->ca, revoked));
        QFile::remove(file(QStringLiteral("crl.pem")));
        QVERIFY(QFile::rename(file(QStringLiteral("crl.new")), file(QStringLiteral("crl.pem"))));
    }

    // Signs a kind through the data module under the attribute certificate of that index.
    QString sign(int kind, int attrCert, QString *text = nullptr)
    {
        // The chooser answers the data module's choice of certificate with the fixed index, so the
        // same kind can be signed under either post.
        m_dm->DigSign()->setChooser([attrCert](const QStringList &) { return attrCert; });
        QString signedText, signature;
        // On failure the result is an empty signature; callers such as
        // inspectorsDecision_isAcceptedOnce check for that.
        if (!m_dm->AvestCertOk(kind, signedText, signature, false, false))
            return {};
        if (text)
            *text = signedText;
        return signature;
    }

    SignedDecision decision(const QString &signature, DecisionStep step = DecisionStep::Inspector,
                            const QString &expected = {}) const
    {
        // An empty expected text falls back to the decline text, so the declaration case has to
        // pass its own text explicitly.
        return {m_inspectorId, step, expected.isEmpty() ? m_declineText : expected, signature};
    }

private slots:
    // The order matters. The database is configured and migrated before seeding, users exist
    // before certificates are registered to them, and an empty revocation list exists before key
    // sign-in is configured with its path. The signing configuration is placed in the environment
    // before the data module is created.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        DbSettings db;
        db.sqlitePath = file(QStringLiteral("velaris.sqlite"));
        Db::configure(db);
        migrateSchema();
        seedBaseData(true); // the demo users: the inspector signs below
        // The inspector's id is the session user that every decision built by decision() claims.
        m_inspectorId = findUserByName(QStringLiteral("inspector"))->id;

        m_keys = std::make_unique<Fixture>(2, QStringLiteral("inspector"));
        m_chief = issue({{kOidCn, QStringLiteral("chief")}, {signtest::kOidPost, QStringLiteral("Начальник отдела")}}, newKey(),
                        &m_keys->ca);
        m_stranger = issue({{kOidCn, QStringLiteral("stranger")}, {signtest::kOidPost, QStringLiteral("Инспектор")}}, newKey(),
                           &m_keys->ca);
        // The inspector's file carries the user certificate together with the authority's. The
        // chief's file carries only the chief's own certificate.
        writeFile(file(QStringLiteral("inspector.pem")), pem({m_keys->user, m_keys->ca}));
        writeFile(file(QStringLiteral("chief.pem")), pem({m_chief}));
        QString error;
        QVERIFY2(registerCertificateFile(QStringLiteral("inspector"), file(QStringLiteral("inspector.pem")), &error), qPrintable(error));
        QVERIFY2(registerCertificateFile(QStringLiteral("chief"), file(QStringLiteral("chief.pem")), &error), qPrintable(error));
        // Publishes an empty list first so the file named in the configuration below already
        // exists.
        publishCrl({});
        QVERIFY2(configureKeySignIn({m_keys->caFile(), file(QStringLiteral("crl.pem")), 300, {}, {}}, &error),
                 qPrintable(error));

        // The texts of two kinds, built from a declaration by the model as the windows build them.
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), m_descriptor);
        m_declaration = std::make_unique<TMnsObject>(m_descriptor, TTypeWork::twDB);
        QVERIFY2(decl::OpenDeclarationFile(QStringLiteral(VELARIS_SOURCE_DIR "/tests/data/declarations/full.xml"),
                                           *m_declaration, &error),
                 qPrintable(error));
        TDeclineInfo info;
        info.codeInspection = QStringLiteral("101");
        info.nameInspectionObl = QStringLiteral("Инспекция МНС по Брестской области");
        info.nameMns = QStringLiteral("Министерство по налогам и сборам");
        info.inspectorName = QStringLiteral("Ковалёва Ирина Петровна");
        // The message contains non-ASCII quotes and a CRLF line break, so the signed-text
        // comparison is exercised on more than plain ASCII.
        info.message = QStringLiteral("Цена «ниже рыночной» не подтверждена\r\nдокументами");
        // Built once; the builders registered below return this same string, so the text the
        // workstation signs and the text the server expects share one source.
        m_declineText = m_declaration->ToDeclineXml(false, QStringLiteral("2016-07-10"), info);
        m_declarationText = decl::kXmlProlog + m_declaration->ToXml(true);

        qputenv("VELARIS_SIGN_CONFIG", m_keys->autoConfig().toLocal8Bit());
        QVERIFY(QDir().mkpath(file(QStringLiteral("home"))));
        m_dm = std::make_unique<TDMTv>(optionsFor(file(QStringLiteral("home"))));
        m_dm->CreateDigSign();
        // The builders capture this, and the data module calls them when it signs that kind.
        m_dm->SetSignDocBuilder(sdDecline, [this] { return m_declineText; });
        m_dm->SetSignDocBuilder(sdDeclaration, [this] { return m_declarationText; });
    }

    // A good decline is accepted exactly once. Resubmitting it, or its negated-s twin, is refused
    // as already presented and adds no record.
    void inspectorsDecision_isAcceptedOnce()
    {
        const QString signature = sign(sdDecline, 0);
        QVERIFY(!signature.isEmpty());
        const int before = acceptedSignatures();
        const DecisionCheck check = decisionVerifier().verify(decision(signature));
        QVERIFY2(check.ok, qPrintable(check.message));
        QCOMPARE(check.signature.signer.fingerprint, m_keys->attrCerts[0].fingerprint());
        QCOMPARE(acceptedSignatures(), before + 1);
        const DecisionCheck again = decisionVerifier().verify(decision(signature));
        QVERIFY(!again.ok);
        QCOMPARE(again.message, QStringLiteral("Эта подпись уже была предъявлена."));
        // The ECDSA twin of the signature (s replaced by n - s) is the same signature.
        const DecisionCheck twin = decisionVerifier().verify(decision(withNegatedS(signature)));
        QVERIFY(!twin.ok);
        QCOMPARE(twin.message, QStringLiteral("Эта подпись уже была предъявлена."));
        QCOMPARE(acceptedSignatures(), before + 1);
    }

    void chiefsStep_underAChiefsPost()
    {
        // Index 1 signs under the chief's post, and the check reports that post back from the
        // signer's certificate.
        const QString signature = sign(sdDecline, 1);
        const DecisionCheck check = decisionVerifier().verify(decision(signature, DecisionStep::Chief));
        QVERIFY2(check.ok, qPrintable(check.message));
        QCOMPARE(check.signature.signer.value(signtest::kOidPost), QStringLiteral("Начальник отдела"));
    }

    // The declaration's own text declares windows-1251; what is signed, sent
    // and compared is its UTF-8 under a declaration that says so.
    void declarationText_isSignedAsUtf8()
    {
        QString sent;
        const QString signature = sign(sdDeclaration, 0, &sent);
        // The sent text begins with a UTF-8 prolog and equals what SignedText makes of the model's
        // text. The server builds the same form to compare against.
        QVERIFY(sent.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        QCOMPARE(sent, SignedText(m_declarationText));
        QVERIFY(sent.contains(QStringLiteral("ЗАО Ромашка")));
        // The server compares with the text it built itself, in the form it came in.
        const DecisionCheck check = decisionVerifier().verify(decision(signature, DecisionStep::Inspector, m_declarationText));
        QVERIFY2(check.ok, qPrintable(check.message));
        // The content the signature covers is exactly the UTF-8 bytes of the text that was sent.
        QCOMPARE(check.signature.content, sent.toUtf8());
    }

    // Each refused with the record of accepted signatures unchanged; where the
    // signature itself is good, it is accepted afterwards in the right place.
    void refused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // goodElsewhere states whether the untampered decision `right` must be accepted after the
        // refusal. That acceptance is possible only because the refusal recorded nothing.
        QTest::addColumn<bool>("goodElsewhere");
        QTest::newRow("content differs by one byte")
            << "one-byte" << "Подписанный текст не совпадает с текстом решения, который сформировал сервер." << true;
        QTest::newRow("the text's windows-1251 bytes signed")
            << "windows-1251" << "Подписанный текст не совпадает с текстом решения, который сформировал сервер." << false;
        QTest::newRow("post does not fit the chief's step")
            << "inspector-as-chief" << "Должность \"Инспектор\" в сертификате подписи не позволяет подписать решение руководителя."
            << true;
        QTest::newRow("post does not fit the inspector's step")
            << "chief-as-inspector"
            << "Должность \"Начальник отдела\" в сертификате подписи не позволяет подписать решение инспектора." << true;
        QTest::newRow("the key's own certificate, no post")
            << "own" << "Решение инспектора подписывается под атрибутным сертификатом с должностью." << false;
        QTest::newRow("another user's key") << "chief-key" << "Решение подписано ключом другого пользователя." << true;
        QTest::newRow("a key registered for nobody")
            << "stranger" << "Ключ, которым подписано решение, не зарегистрирован на сервере." << false;
        QTest::newRow("re-pointed to the key's own certificate")
            << "re-pointed" << "Подпись указывает не тот сертификат, под которым она выработана." << false;
        QTest::newRow("without signing-certificate-v2")
            << "no-signing-certificate" << "В подписи нет подписанного атрибута signing-certificate-v2 с сертификатом подписавшего."
            << false;
        QTest::newRow("revoked certificate") << "revoked" << "Сертификат подписи отозван." << true;
        QTest::newRow("no trusted authority configured")
            << "unconfigured" << "Проверка подписей на сервере не настроена: подписанное решение не может быть принято."
            << true;
    }
    void refused()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QFETCH(bool, goodElsewhere);
        // Each row signs a fresh decline under index 0; `right` starts as an exact copy before the
        // row tampers with `d`.
        SignedDecision d = decision(sign(sdDecline, 0));
        SignedDecision right = d;
        // A local copy lets the unconfigured row replace only this verifier.
        DecisionVerifier verifier = decisionVerifier();
        if (how == QLatin1String("one-byte")) {
            d.expectedText = m_declineText;
            const qsizetype at = d.expectedText.indexOf(QLatin1String("2016-07-10"));
            QVERIFY(at > 0);
            // The fourth character of the date, the last digit of its year, becomes '7'. The
            // expected text then differs from the signed one by a single character while staying
            // well-formed.
            d.expectedText[at + 3] = u'7';
        } else if (how == QLatin1String("windows-1251")) {
            QStringEncoder cp1251("windows-1251");
            QVERIFY(cp1251.isValid());
            d.signature = cmsSign(m_keys->attrCerts[0], cp1251.encode(m_declineText));
        } else if (how == QLatin1String("inspector-as-chief")) {
            d.step = DecisionStep::Chief;
        } else if (how == QLatin1String("chief-as-inspector")) {
            // The chief's signature is submitted for the inspector's step; the same signature
            // under the chief's step is the good placement.
            d = right = decision(sign(sdDecline, 1));
            right.step = DecisionStep::Chief;
        } else if (how == QLatin1String("own")) {
            d.signature = cmsSign(m_keys->user, SignedTextBytes(m_declineText));
        } else if (how == QLatin1String("chief-key")) {
            d.signature = cmsSign(m_chief, SignedTextBytes(m_declineText));
            // The chief's key is good only when the chief's own user submits it for the chief's
            // step.
            right = d;
            right.sessionUserId = findUserByName(QStringLiteral("chief"))->id;
            right.step = DecisionStep::Chief;
        } else if (how == QLatin1String("stranger")) {
            d.signature = cmsSign(m_stranger, SignedTextBytes(m_declineText));
        } else if (how == QLatin1String("re-pointed")) {
            d.signature = repointed(d.signature, m_keys->user);
        } else if (how == QLatin1String("no-signing-certificate")) {
            // The final false leaves out the signing-certificate-v2 attribute that the refusal
            // message names.
            d.signature = cmsSign(m_keys->attrCerts[0], SignedTextBytes(m_declineText), {}, 0, false);
        } else if (how == QLatin1String("revoked")) {
            // Revokes the inspector's attribute certificate. It is restored to an empty list
            // before the later acceptance, so the same signature is then accepted.
            publishCrl({m_keys->attrCerts[0]});
        } else if (how == QLatin1String("unconfigured")) {
            // No signature verifier and no post lists, which amounts to an unconfigured check.
            verifier = DecisionVerifier(nullptr, {}, {});
        }
        const int before = acceptedSignatures();
        const DecisionCheck check = verifier.verify(d);
        QVERIFY(!check.ok);
        QCOMPARE(check.message, message);
        QCOMPARE(acceptedSignatures(), before);
        if (how == QLatin1String("revoked"))
            publishCrl({});
        if (goodElsewhere) {
            // A fresh verifier is used rather than `verifier`, so even the unconfigured row's good
            // decision is judged by the configured check.
            const DecisionCheck accepted = decisionVerifier().verify(right);
            QVERIFY2(accepted.ok, qPrintable(accepted.message));
            QCOMPARE(acceptedSignatures(), before + 1);
        }
    }

    void postsAreComparedIgnoringCaseAndBlanks_data()
    {
        QTest::addColumn<QString>("post");
        QTest::addColumn<bool>("inspector");
        QTest::addColumn<bool>("chief");
        QTest::newRow("as configured") << "Инспектор" << true << false;
        // This matches "Главный инспектор" once case is folded and blanks are trimmed and
        // collapsed.
        QTest::newRow("other case, more blanks") << "  главный  ИНСПЕКТОР " << true << false;
        QTest::newRow("chief") << "Начальник инспекции" << false << true;
        // A single word of a configured post is not enough, so matching is against whole posts.
        QTest::newRow("a word of a post is no post") << "Начальник" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void postsAreComparedIgnoringCaseAndBlanks()
    {
        QFETCH(QString, post);
        QFETCH(bool, inspector);
        QFETCH(bool, chief);
        // The verifier is built with explicit post lists, so these cases do not depend on the
        // lists decisionVerifier() is configured with.
        const DecisionVerifier v(signatureVerifier(), {QStringLiteral("Инспектор"), QStringLiteral("Главный инспектор")},
                                 {QStringLiteral("Начальник инспекции")});
        QCOMPARE(v.postFits(post, DecisionStep::Inspector), inspector);
        QCOMPARE(v.postFits(post, DecisionStep::Chief), chief);
    }
};

// Qt Test runs the private slots in declaration order, each _data function feeding its namesake,
// with initTestCase first.
QTEST_GUILESS_MAIN(TestDecisionVerifier)
#include "test_decision_verifier.moc"
