// The decisions besides acceptance against a real velaris-server: rejection
// by the inspector and its confirmation by the chief (signed, and on paper by
// the chief's date), the zero rate of VAT and excise admitted and cancelled,
// revocation, discontinuation and "not to be reviewed further". Every refused
// step (out of order, without the right, from another inspection, a signature
// over other content or by another key) leaves everything as it was; every
// accepted signed text verifies with the command line of OpenSSL; the audit
// holds one row per decision with the user, the declaration and the statuses.
#include "ServerDatabase.h"
#include "ServerProcess.h"
#include "SignTestKeys.h"
#include "decisions/DeclineText.h"
#include "decisions/SignDocument.h"
#include "storage/Db.h"
#include "storage/MiscStore.h"

#include <QDate>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;
using namespace signtest;

namespace {

qint64 count(const char *table)
{
    // The table name is put into the SQL text as given; callers pass only literal names. Returns
    // -1 when the query yields no row.
    Query q(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    q.exec();
    return q.next() ? q.i64(0) : -1;
}

const QString kInspector = QStringLiteral("inspector");
const QString kChief = QStringLiteral("chief");

} // namespace

// initTestCase starts one server and signs in four users; the cases then share that server. Each
// case takes a declaration no earlier case used, and reads results straight from the server's
// database through Query.
class TestServerDecisions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{privateTempFolder() + QStringLiteral("/decisions-XXXXXX")};
    // Declared before clients, so it is constructed first, and clients{server} receives a built
    // object.
    ServerProcess server;
    SignedInClients clients{server};
    // A reference to the clients' map from user name to the id the server gave at sign-in.
    QHash<QString, QString> &ids = clients.ids;
    // Each "Post" certificate reuses the key of its plain twin but carries a post attribute as
    // well.
    Cert m_ca, m_inspector, m_inspectorPost, m_chief, m_chiefPost;
    // Ids already handed out by declaration(), so no two cases change the same row.
    QSet<QString> m_used;

    QString file(const QString &name) const { return m_dir.filePath(name); }
    TWSInterface &as(const QString &user) { return clients.as(user); }
    // A user missing from ids gets an empty user_id.
    QString params(const QString &user, const QString &inner) const
    {
        return QStringLiteral("<params><user_id>%1</user_id>%2</params>").arg(ids.value(user), inner);
    }

    // A declaration of inspection 101 in the status that no case used yet.
    QString declaration(const QString &status, const QString &presentType = {}, bool withExcise = false)
    {
        // Only declarations that have a stored document are found, through the join with
        // decl_documents. presentType passes through toInt(), so only a number reaches the SQL.
        // For example, "2" adds " AND d.present_type = '2'".
        Query q(QStringLiteral("SELECT d.id FROM declarations d JOIN decl_documents c ON c.decl_id = d.id"
                               " WHERE d.status = ? AND d.code_inspection = '101'")
                + (presentType.isEmpty() ? QString() : QStringLiteral(" AND d.present_type = '%1'").arg(presentType.toInt()))
                + (withExcise ? QStringLiteral(" AND d.excise_sum_c > 0") : QString())
                + QStringLiteral(" ORDER BY d.id"));
        q.bind(status).exec();
        // Returns the first id in id order that no case has used, and marks it used. When all
        // matching ids are used, it returns an empty string.
        while (q.next()) {
            const QString id = q.str(0);
            if (m_used.contains(id))
                continue;
            m_used.insert(id);
            return id;
        }
        return {};
    }

    QString column(const QString &id, const char *name)
    {
        // The column name is put into the SQL text as given. A missing row gives an empty string.
        Query q(QStringLiteral("SELECT %1 FROM declarations WHERE id = ?").arg(QLatin1String(name)));
        q.bind(id.toLongLong()).exec();
        return q.next() ? q.str(0) : QString();
    }
    QString statusOf(const QString &id) { return column(id, "status"); }

    QString stored(const QString &id)
    {
        // Always read as the inspector, with signType "portal". The result is the text the signing
        // helpers build on.
        return as(kInspector).getSignedDeclaration(
            QStringLiteral("<paramsxml><declaration_id>%1</declaration_id><signType>portal</signType></paramsxml>").arg(id));
    }

    // The decline document as the rejection window builds it for the user.
    QString declineText(const QString &id, const QString &user, const QString &message, const QDate &day = QDate::currentDate())
    {
        // The signer's full name is chosen by user: the chief's for kChief, the inspector's for
        // anyone else.
        const QString name = user == kChief ? QStringLiteral("Савицкий Андрей Николаевич") : QStringLiteral("Ковалёва Ирина Петровна");
        // Fields in order: the date (ISO), inspection code 101, the names of inspections 100 and
        // 001, the message, and the signer's name. The day defaults to today.
        return SignedText(DeclineDocumentText(stored(id), {day.toString(Qt::ISODate), QStringLiteral("101"), inspection(QStringLiteral("100"))->name,
                                                          inspection(QStringLiteral("001"))->name, message, name}));
    }

    // Only the message is escaped. Id, reason and diverter are inserted raw. The reason defaults
    // to "2".
    AnswerDoc decline(const QString &user, const QString &id, const QString &text, const QString &signature, const QString &diverter,
                      const QString &message, const QString &reason = QStringLiteral("2"))
    {
        return AnswerDoc(as(user).declineDocument(
            text, signature,
            params(user, QStringLiteral("<declaration_id>%1</declaration_id><message>%2</message><decline_reason>%3</decline_reason>"
                                        "<diverter>%4</diverter>")
                             .arg(id, message.toHtmlEscaped(), reason, diverter))));
    }

    // The period is in dd.MM.yyyy form and defaults to 01.03.2015.
    AnswerDoc zero(const QString &user, const QString &id, const QString &text, const QString &signature, const QString &type,
                   const QString &period = QStringLiteral("01.03.2015"))
    {
        return AnswerDoc(as(user).acceptZeroRate(
            text, signature,
            params(user, QStringLiteral("<declaration_id>%1</declaration_id><zero_period_date>%2</zero_period_date>"
                                        "<zero_rate_type>%3</zero_rate_type>")
                             .arg(id, period, type))));
    }

    AnswerDoc cancelZero(const QString &user, const QString &id, const QString &type)
    {
        return AnswerDoc(as(user).cancelZeroAccept(QStringLiteral("<params><zero_rate_type>%1</zero_rate_type><user_id>%2</user_id>"
                                                                  "<declaration_id>%3</declaration_id></params>")
                                                       .arg(type, ids.value(user), id)));
    }

    // extra is appended inside the params element, after the comment and reason. The comment is
    // sent with "&amp;", so the stored comment reads "&".
    AnswerDoc revoke(const QString &user, const QString &id, const QString &reason, const QString &extra = {})
    {
        return AnswerDoc(as(user).revokeDocument(
            QStringLiteral("<search/>"),
            params(user, QStringLiteral("<declaration_id>%1</declaration_id><comment>Ошибка в сведениях &amp; дубликат</comment>"
                                        "<revoked_reason_code>%2</revoked_reason_code>")
                             .arg(id, reason) + extra)));
    }

    // The date is expected in dd.MM.yyyy form.
    AnswerDoc discontinue(const QString &user, const QString &id, const QString &date)
    {
        return AnswerDoc(as(user).setDiscontinueReview(
            params(user, QStringLiteral("<id_decl>%1</id_decl><date>%2</date><comment>Представлено повторно</comment>").arg(id, date))));
    }

    AnswerDoc noFurther(const QString &user, const QString &id)
    {
        return AnswerDoc(as(user).setNoFurtherReview(params(user, QStringLiteral("<id_decl>%1</id_decl>").arg(id))));
    }

    // Counts of the four tables touched by decisions, plus the declaration's status, both
    // admission flags and its stored text. The defaulted == compares every field, so a refusal
    // must change none of them.
    struct Snapshot {
        qint64 decisions, signatures, declines, audit;
        QString status, zero, excise, document;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot(const QString &id)
    {
        return {count("decisions"), count("accepted_signatures"), count("decline_documents"), count("audit"), statusOf(id),
                column(id, "zero_admitted"), column(id, "excise_admitted"), stored(id)};
    }

    // Each signed decision of the declaration verifies, by a verifier that is
    // not ours, with the signature stored beside it and gives the stored text.
    void verifyStoredSignatures(const QString &id, int expected)
    {
        // Only decisions with a signature are checked; unsigned rows such as a paper confirmation
        // are skipped.
        Query q(QStringLiteral("SELECT id, signed_text, signature FROM decisions WHERE declaration_id = ? AND signature IS NOT NULL ORDER BY id"));
        q.bind(id.toLongLong()).exec();
        int n = 0;
        while (q.next()) {
            ++n;
            const QString base = file(QStringLiteral("decision-%1").arg(q.str(0)));
            // The stored signature is base64; OpenSSL gets it decoded as DER.
            writeFile(base + QStringLiteral(".der"), QByteArray::fromBase64(q.str(2).toLatin1()));
            QProcess openssl;
            // -binary keeps the line ends of the content as signed. The chain is checked against
            // the test CA written in initTestCase. The extracted content goes to the .txt file.
            openssl.start(QStringLiteral("openssl"), {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                                                      QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                                                      base + QStringLiteral(".der"), QStringLiteral("-CAfile"), file(QStringLiteral("ca.pem")),
                                                      QStringLiteral("-out"), base + QStringLiteral(".txt")});
            QVERIFY(openssl.waitForFinished(30000));
            QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
            QFile out(base + QStringLiteral(".txt"));
            QVERIFY(out.open(QIODevice::ReadOnly));
            // The content extracted by OpenSSL must equal the stored signed_text as UTF-8 bytes.
            QCOMPARE(out.readAll(), q.str(1).toUtf8());
        }
        // Exactly the expected number of signed decisions, no more.
        QCOMPARE(n, expected);
    }

    // The audit rows of the declaration: "user action old->new" each.
    QStringList auditOf(const QString &id)
    {
        Query q(QStringLiteral("SELECT user_id, action, details FROM audit WHERE declaration_id = ? ORDER BY id"));
        q.bind(id.toLongLong()).exec();
        QStringList out;
        while (q.next()) {
            // The stored user id maps back to the user name. An id not in the map gives an empty
            // name.
            const QString user = ids.key(q.str(0));
            // Only the part of details before the first ';' is kept. For example, "status=1->16;…"
            // becomes "status=1->16".
            out << QStringLiteral("%1 %2 %3").arg(user, q.str(1), q.str(2).section(QLatin1Char(';'), 0, 0));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The CA certificate is written to ca.pem. The server gets it as --ca, and OpenSSL uses it
        // to verify.
        m_ca = authority(QStringLiteral("Тестовый УЦ"));
        writeFile(file(QStringLiteral("ca.pem")), pem({m_ca}));
        // The plain certificates are the ones registered for the users. The signatures use the
        // Post twins, which have the same key.
        m_inspector = issue({{kOidCn, QStringLiteral("inspector")}}, newKey(), &m_ca);
        m_inspectorPost = issue({{kOidCn, QStringLiteral("inspector")}, {kOidPost, QStringLiteral("Инспектор")}}, m_inspector.key, &m_ca);
        m_chief = issue({{kOidCn, QStringLiteral("chief")}}, newKey(), &m_ca);
        m_chiefPost = issue({{kOidCn, QStringLiteral("chief")}, {kOidPost, QStringLiteral("Начальник инспекции")}}, m_chief.key, &m_ca);
        writeFile(file(QStringLiteral("inspector.pem")), pem({m_inspector}));
        writeFile(file(QStringLiteral("chief.pem")), pem({m_chief}));
        // A CRL with no revoked entries.
        writeFile(file(QStringLiteral("crl.pem")), crlPem(m_ca, {}));
        // 3000 demo declarations supply enough of each status for all cases. Both users'
        // certificates are registered at start.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("3000"), QStringLiteral("--ca"), file(QStringLiteral("ca.pem")),
                               QStringLiteral("--crl"), file(QStringLiteral("crl.pem")), QStringLiteral("--register-certificate"),
                               QStringLiteral("inspector=") + file(QStringLiteral("inspector.pem")), QStringLiteral("--register-certificate"),
                               QStringLiteral("chief=") + file(QStringLiteral("chief.pem"))}),
                 qPrintable(server.output()));
        // Points this process's Query at the server's database, so the cases read what the server
        // wrote.
        Db::configure(serverDatabase(server));
        // Each of the four users passes through as() once here, before any case reads ids through
        // params or auditOf.
        for (const char *u : {"inspector", "chief", "inspector2", "viewer"})
            as(QLatin1String(u));
    }

    // Names with quotes and ampersands stay inside their attributes; the
    // message keeps its line ends as references.
    void declineText_escapesEveryValue()
    {
        // Attribute values arrive already entity-escaped, as a stored declaration would hold them.
        const QString declaration = QStringLiteral("<registry_document id_buyer=\"1\" name_buyer=\"ООО &quot;Рога &amp; копыта&quot;\" "
                                                   "decl_num=\"7\"><goods name=\"a&lt;b\"/></registry_document>");
        const QString text = DeclineDocumentText(declaration, {QStringLiteral("2024-05-02"), QStringLiteral("101"), QStringLiteral("Инспекция \"Север\" & Юг"),
                                                               QStringLiteral("МНС <центр>"), QStringLiteral("строка\r\nвторая"),
                                                               QStringLiteral("O'Brien")});
        pugi::xml_document doc;
        const QByteArray bytes = text.toUtf8();
        // The text must parse as XML at all before any attribute is read.
        QVERIFY2(doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8), qPrintable(text));
        const pugi::xml_node d = doc.child("decline_document");
        QCOMPARE(QString::fromUtf8(d.attribute("name_buyer").value()), QStringLiteral("ООО \"Рога & копыта\""));
        QCOMPARE(QString::fromUtf8(d.attribute("name_insp_obl").value()), QStringLiteral("Инспекция \"Север\" & Юг"));
        QCOMPARE(QString::fromUtf8(d.attribute("name_mns").value()), QStringLiteral("МНС <центр>"));
        QCOMPARE(QString::fromUtf8(d.attribute("insp_name").value()), QStringLiteral("O'Brien"));
        QCOMPARE(QString::fromUtf8(d.attribute("code_insp_obl").value()), QStringLiteral("100"));
        // CR and LF are kept as character references. Literal ones would be turned into blanks by
        // attribute-value normalization when the XML is parsed.
        QVERIFY(text.contains(QStringLiteral("decline_message=\"строка&#13;&#10;вторая\"")));
        QCOMPARE(QString::fromUtf8(d.child("goods").attribute("name").value()), QStringLiteral("a<b"));
        // A message of markup characters and blanks cleans to nothing. This is the case the
        // "emptyMemo" refusal relies on.
        QCOMPARE(CleanDeclineMessage(QStringLiteral(" <&\"> \r\n")), QString());
    }

    // The inspector rejects and the chief confirms, both signed; the decline
    // documents are found by the refusal notice and the reason windows.
    void reject_andConfirm_signed()
    {
        // A declaration in status 1 with present type 2.
        const QString id = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!id.isEmpty());
        const QString message = QStringLiteral("Не представлены транспортные документы");
        const QString t1 = declineText(id, kInspector, message);
        // Diverter 1 is the inspector's step, taking status 1 to 16.
        const AnswerDoc a = decline(kInspector, id, t1, cmsSign(m_inspectorPost, t1.toUtf8()), QStringLiteral("1"), message);
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("status"), QStringLiteral("16"));
        QCOMPARE(statusOf(id), QStringLiteral("16"));
        // Read as the chief, which is what the confirming step does before building its text.
        const AnswerDoc reject(as(kChief).getRejectMessage(QStringLiteral("<params><declaration_id>%1</declaration_id></params>").arg(id)));
        QCOMPARE(reject.value("message_text"), message);
        QCOMPARE(reject.value("decline_reason"), QStringLiteral("2"));
        // The chief's text is built over the stored declaration, which now carries the reason.
        const QString t2 = declineText(id, kChief, message);
        QVERIFY(t2.contains(QStringLiteral("Савицкий")));
        // Diverter 2 is the chief's confirmation, taking 16 to 17.
        const AnswerDoc b = decline(kChief, id, t2, cmsSign(m_chiefPost, t2.toUtf8()), QStringLiteral("2"), message);
        QCOMPARE(b.error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("17"));
        // The notice for reason 2 returns the chief's decline document, so its signer name is the
        // chief's.
        const AnswerDoc notice(as(kInspector).getSignMessage(
            QStringLiteral("<result><id_decl>%1</id_decl><decl_reason>2</decl_reason></result>").arg(id)));
        QCOMPARE(notice.error(), QString());
        QCOMPARE(QString::fromUtf8(notice.node("decline_document").attribute("insp_name").value()), QStringLiteral("Савицкий Андрей Николаевич"));
        // The request declares windows-1251 in its prolog, yet its Latin-only content must still
        // be read.
        const AnswerDoc reason(as(kInspector).getDeclineReason(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><result><id_decl>%1</id_decl></result>").arg(id)));
        QCOMPARE(reason.value("decline_reason"), message);
        // Both signatures, the inspector's and the chief's, verify outside the server.
        verifyStoredSignatures(id, 2);
        QCOMPARE(auditOf(id), (QStringList{QStringLiteral("inspector declineDocument status=1->16"),
                                           QStringLiteral("chief declineDocument status=16->17")}));
    }

    // On paper the chief confirms unsigned with the date of signing, never a
    // date after today, and the decline document carries that date.
    void reject_andConfirm_onPaper()
    {
        // A declaration in status 2 with present type 1.
        const QString id = declaration(QStringLiteral("2"), QStringLiteral("1"));
        QVERIFY(!id.isEmpty());
        const QString message = QStringLiteral("Сумма НДС не соответствует");
        const QString t1 = declineText(id, kInspector, message);
        QCOMPARE(decline(kInspector, id, t1, cmsSign(m_inspectorPost, t1.toUtf8()), QStringLiteral("1"), message).error(), QString());
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const Snapshot before = snapshot(id);
        // A signing date of tomorrow is refused first.
        const QString future = declineText(id, kChief, message, QDate::currentDate().addDays(1));
        QCOMPARE(decline(kChief, id, future, {}, QStringLiteral("2"), message).error(), QStringLiteral("Дата подписания не может быть больше текущей"));
        const QString signedOne = declineText(id, kChief, message, yesterday);
        // A signature on the paper step is refused as well. The paper confirmation must come
        // unsigned.
        QVERIFY(decline(kChief, id, signedOne, cmsSign(m_chiefPost, signedOne.toUtf8()), QStringLiteral("2"), message).error().contains(QStringLiteral("без подписи")));
        // Neither refusal changed the tables or the declaration.
        QCOMPARE(snapshot(id), before);
        QCOMPARE(decline(kChief, id, signedOne, {}, QStringLiteral("2"), message).error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("17"));
        // The confirmation row keeps the chosen date, not today, and has no signature.
        Query q(QStringLiteral("SELECT decision_date, signature FROM decisions WHERE declaration_id = ? AND new_status = '17'"));
        q.bind(id.toLongLong()).exec();
        QVERIFY(q.next());
        QCOMPARE(q.str(0), yesterday.toString(Qt::ISODate));
        QVERIFY(q.value(1).isNull());
        const AnswerDoc notice(as(kInspector).getSignMessage(QStringLiteral("<result><id_decl>%1</id_decl><decl_reason/></result>").arg(id)));
        QCOMPARE(QString::fromUtf8(notice.node("decline_document").attribute("decline_date").value()), yesterday.toString(Qt::ISODate));
    }

    // Back to review after a rejection is a decision too: its row, the
    // declaration's version moved on, the audit; then rejected again.
    void returnToReview_isADecision()
    {
        const QString id = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!id.isEmpty());
        const QString message = QStringLiteral("Причина");
        const QString t1 = declineText(id, kInspector, message);
        const QString s1 = cmsSign(m_inspectorPost, t1.toUtf8());
        QCOMPARE(decline(kInspector, id, t1, s1, QStringLiteral("1"), message).error(), QString());
        // The version before returning, to check that it moves on by exactly one.
        const QString version = column(id, "row_version");
        // This returns the declaration from 16 to 1 and is stored as a decision of its own.
        const AnswerDoc back(as(kInspector).modifyAcceptedDocument(
            QStringLiteral("<search/>"), params(kInspector, QStringLiteral("<declaration_id>%1</declaration_id>").arg(id))));
        QCOMPARE(back.error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("1"));
        QCOMPARE(column(id, "row_version").toLongLong(), version.toLongLong() + 1);
        QCOMPARE(back.value("row_version"), column(id, "row_version"));
        {
            // Newest row first, so next() gives the return decision.
            Query q(QStringLiteral("SELECT operation, old_status, new_status, signer_user_id FROM decisions WHERE declaration_id = ? ORDER BY id DESC"));
            q.bind(id.toLongLong()).exec();
            QVERIFY(q.next());
            QCOMPARE(QStringList({q.str(0), q.str(1), q.str(2), q.str(3)}),
                     QStringList({QStringLiteral("modifyAcceptedDocument"), QStringLiteral("16"), QStringLiteral("1"), ids.value(kInspector)}));
        }
        // The same signature is not taken twice; a new one is.
        const Snapshot before = snapshot(id);
        // Replaying the first signature is refused, even though the text and status fit again.
        QCOMPARE(decline(kInspector, id, t1, s1, QStringLiteral("1"), message).error(), QStringLiteral("Эта подпись уже была предъявлена."));
        QCOMPARE(snapshot(id), before);
        // A fresh signature over the same text is accepted and brings the declaration back to 16.
        QCOMPARE(decline(kInspector, id, t1, cmsSignAt(m_inspectorPost, t1.toUtf8(), -60), QStringLiteral("1"), message).error(), QString());
        QCOMPARE(auditOf(id), (QStringList{QStringLiteral("inspector declineDocument status=1->16"),
                                           QStringLiteral("inspector modifyAcceptedDocument status=16->1"),
                                           QStringLiteral("inspector declineDocument status=1->16")}));
    }

    void rejectRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // The inspector tries the chief's step, 1 to 17, directly.
        QTest::newRow("the chief's step first") << "chiefFirst" << "Статус заявления 1 не может быть изменён на 17";
        // The declaration is already in 16 and the inspector tries to confirm it.
        QTest::newRow("confirmed without right 18") << "noRight" << "Недостаточно прав";
        QTest::newRow("viewer") << "viewer" << "только просмотра";
        QTest::newRow("other inspection") << "inspector2" << "не найдено";
        QTest::newRow("other content") << "otherContent" << "Подписанный текст не совпадает";
        QTest::newRow("another user's key") << "otherKey" << "ключом другого пользователя";
        QTest::newRow("memo of removed characters") << "emptyMemo" << "Введите причину отклонения";
        QTest::newRow("unsigned") << "unsigned" << "только с подписью";
        QTest::newRow("accepted and approved") << "approved" << "Статус заявления 4 не может быть изменён на 16";
    }
    void rejectRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        // noRight needs a declaration already in 16 and approved one in 4; every other kind uses
        // status 1. All use present type 2.
        const QString id = declaration(kind == u"noRight" ? QStringLiteral("16") : kind == u"approved" ? QStringLiteral("4") : QStringLiteral("1"),
                                       QStringLiteral("2"));
        QVERIFY(!id.isEmpty());
        // A message of only markup characters. The text is built with an empty message to match
        // what cleaning leaves.
        const QString message = kind == u"emptyMemo" ? QStringLiteral("<<&&\"\">>") : QStringLiteral("Причина");
        const QString user = kind == u"viewer" ? QStringLiteral("viewer") : kind == u"inspector2" ? QStringLiteral("inspector2") : kInspector;
        // Signed as the inspector in every row, so only the deliberate change of each kind differs
        // from a valid request.
        const QString text = declineText(id, kInspector, kind == u"emptyMemo" ? QString() : message);
        // The signature covers the text plus a blank, while the text is sent unchanged.
        const QString signedText = kind == u"otherContent" ? text + QStringLiteral(" ") : text;
        // otherKey signs with the chief's certificate for the inspector's request. unsigned sends
        // an empty signature.
        const QString signature = kind == u"unsigned" ? QString() : cmsSign(kind == u"otherKey" ? m_chiefPost : m_inspectorPost, signedText.toUtf8());
        // Diverter 2 asks for the chief's step.
        const QString diverter = kind == u"chiefFirst" || kind == u"noRight" ? QStringLiteral("2") : QStringLiteral("1");
        const Snapshot before = snapshot(id);
        const AnswerDoc a = decline(user, id, text, signature, diverter, message);
        QVERIFY2(a.error().contains(error), qPrintable(a.error()));
        QCOMPARE(snapshot(id), before);
    }

    // VAT and excise admitted over the stored declaration, the period found
    // again, each cancelled; the status is "9" once neither is left.
    void zeroRate_admitted_andCancelled()
    {
        // A declaration in status 9 that has an excise base.
        const QString id = declaration(QStringLiteral("9"), {}, true);
        QVERIFY(!id.isEmpty());
        // Admission signs the stored declaration's signed text itself, not a text of its own.
        const QString text = SignedText(stored(id));
        // Type 1 is VAT. Admitting it takes the declaration from 9 to 11.
        QCOMPARE(zero(kInspector, id, text, cmsSign(m_inspectorPost, text.toUtf8()), QStringLiteral("1")).error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("11"));
        QCOMPARE(column(id, "zero_admitted"), QStringLiteral("1"));
        // The period sent as 01.03.2015 is stored in ISO form.
        QCOMPARE(column(id, "zero_period_date"), QStringLiteral("2015-03-01"));
        QCOMPARE(column(id, "accept_date"), QDate::currentDate().toString(Qt::ISODate));
        // The period is asked for by the seller of section 3 when there is one.
        const QString unp = column(id, "p3_seller_inn").isEmpty() ? column(id, "p1_seller_inn") : column(id, "p3_seller_inn");
        // The stored ISO registration date goes back to dd.MM.yyyy for the request.
        const QString regDate = QDate::fromString(column(id, "p2_reg_date"), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
        const AnswerDoc period(as(kInspector).getDeclZeroPeriod(
            QStringLiteral("<params><type>1</type><unp>%1</unp><regNumber>%2</regNumber><regDate>%3</regDate></params>")
                .arg(unp, column(id, "p2_reg_num"), regDate),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(kInspector))));
        // The period comes back in the form it was sent.
        QCOMPARE(QString::fromUtf8(period.node("result").text().get()), QStringLiteral("01.03.2015"));
        // Without an excise base there is no zero rate of excise.
        const QString noExcise = [&] {
            // This row is picked directly and not through declaration(), so m_used is not
            // consulted.
            Query q(QStringLiteral("SELECT id FROM declarations WHERE status = '9' AND code_inspection = '101' AND excise_sum_c = 0"));
            q.exec();
            return q.next() ? q.str(0) : QString();
        }();
        QVERIFY(!noExcise.isEmpty());
        const QString plain = SignedText(stored(noExcise));
        // Type 2 is excise. It is refused where the declaration's excise sum is zero.
        QCOMPARE(zero(kInspector, noExcise, plain, cmsSign(m_inspectorPost, plain.toUtf8()), QStringLiteral("2")).error(),
                 QStringLiteral("В заявлении нет налоговой базы по акцизам"));
        // The same admission twice is refused; excise beside VAT keeps "11".
        const Snapshot before = snapshot(id);
        // A second VAT admission is refused and leaves everything as it was.
        QVERIFY(zero(kInspector, id, text, cmsSign(m_inspectorPost, text.toUtf8()), QStringLiteral("1")).error().contains(QStringLiteral("уже принято")));
        QCOMPARE(snapshot(id), before);
        // Excise is admitted with a period of its own. The status stays 11.
        QCOMPARE(zero(kInspector, id, text, cmsSign(m_inspectorPost, text.toUtf8()), QStringLiteral("2"), QStringLiteral("01.04.2015")).error(), QString());
        QCOMPARE(column(id, "excise_admitted"), QStringLiteral("1"));
        QCOMPARE(statusOf(id), QStringLiteral("11"));
        // One signed decision for VAT and one for excise.
        verifyStoredSignatures(id, 2);
        // The row of the list carries both admissions and their periods.
        const AnswerDoc row(as(kInspector).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>2</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><P2_REG_NUM_FROM>%1</P2_REG_NUM_FROM>"
                           "<P2_REG_NUM_TILL>%1</P2_REG_NUM_TILL><P2_REG_DATE>%2</P2_REG_DATE></SEARCH>")
                .arg(column(id, "p2_reg_num"), regDate),
            QStringLiteral("<user_id>%1</user_id>").arg(ids.value(kInspector))));
        QCOMPARE(row.error(), QString());
        QCOMPARE(row.value("ZERO_ADMITTED"), QStringLiteral("1"));
        QCOMPARE(row.value("EXCISE_ADMITTED"), QStringLiteral("1"));
        QCOMPARE(row.value("ZERO_PERIOD_DATE"), QStringLiteral("01.03.2015"));
        QCOMPARE(row.value("EXCISE_PERIOD_DATE"), QStringLiteral("01.04.2015"));
        QCOMPARE(row.value("HAVE_EXCISE_BASE"), QStringLiteral("1"));

        // Cancelling VAT leaves 11, because excise is still admitted. It clears both the flag and
        // the period.
        QCOMPARE(cancelZero(kInspector, id, QStringLiteral("1")).error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("11"));
        QCOMPARE(column(id, "zero_admitted"), QStringLiteral("0"));
        QVERIFY(column(id, "zero_period_date").isEmpty());
        // A second cancel of VAT finds nothing admitted.
        QVERIFY(cancelZero(kInspector, id, QStringLiteral("1")).error().contains(QStringLiteral("не принято")));
        // With excise cancelled too, neither admission is left, so the status returns to 9.
        QCOMPARE(cancelZero(kInspector, id, QStringLiteral("2")).error(), QString());
        QCOMPARE(statusOf(id), QStringLiteral("9"));
        // Each of the four steps leaves one audit row, including the two that keep status 11.
        QCOMPARE(auditOf(id), (QStringList{QStringLiteral("inspector acceptZeroRate status=9->11"), QStringLiteral("inspector acceptZeroRate status=11->11"),
                                           QStringLiteral("inspector cancelZeroAccept status=11->11"), QStringLiteral("inspector cancelZeroAccept status=11->9")}));
    }

    void zeroRateRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("other content") << "otherContent" << "Подписанный текст не совпадает";
        QTest::newRow("another user's key") << "otherKey" << "ключом другого пользователя";
        // A declaration still in review, status 1, cannot reach 11.
        QTest::newRow("a declaration in review") << "inReview" << "Статус заявления 1 не может быть изменён на 11";
        QTest::newRow("viewer") << "viewer" << "только просмотра";
        QTest::newRow("other inspection") << "inspector2" << "не найдено";
        // A period before 2010 is refused.
        QTest::newRow("before 2010") << "early" << "Дата не может быть меньше чем 01.01.2010";
        QTest::newRow("unsigned") << "unsigned" << "только с подписью";
    }
    void zeroRateRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        // Every kind uses status 9 except inReview, which needs 1.
        const QString id = declaration(kind == u"inReview" ? QStringLiteral("1") : QStringLiteral("9"));
        QVERIFY(!id.isEmpty());
        const QString text = SignedText(stored(id));
        const QString signature = kind == u"unsigned" ? QString()
                                                      : cmsSign(kind == u"otherKey" ? m_chiefPost : m_inspectorPost,
                                                                (kind == u"otherContent" ? text + QStringLiteral("\n") : text).toUtf8());
        const QString user = kind == u"viewer" ? QStringLiteral("viewer") : kind == u"inspector2" ? QStringLiteral("inspector2") : kInspector;
        const Snapshot before = snapshot(id);
        // Only early changes the period, to 01.12.2009.
        const AnswerDoc a = zero(user, id, text, signature, QStringLiteral("1"), kind == u"early" ? QStringLiteral("01.12.2009") : QStringLiteral("01.03.2015"));
        QVERIFY2(a.error().contains(error), qPrintable(a.error()));
        QCOMPARE(snapshot(id), before);
    }

    // Revocation, discontinuation and "not to be reviewed further": each in
    // order succeeds once, with its decision and audit row.
    void revoke_discontinue_noFurtherReview()
    {
        const QString revoked = declaration(QStringLiteral("1"));
        QVERIFY(!revoked.isEmpty());
        // Reason code 01 takes status 1 to 3.
        const AnswerDoc r = revoke(kInspector, revoked, QStringLiteral("01"));
        QCOMPARE(r.error(), QString());
        QCOMPARE(r.value("status"), QStringLiteral("3"));
        QCOMPARE(statusOf(revoked), QStringLiteral("3"));
        {
            // Its own scope: an open statement would keep this connection's snapshot.
            Query q(QStringLiteral("SELECT reason_code, comment, signature FROM decisions WHERE declaration_id = ? AND operation = 'revokeDocument'"));
            q.bind(revoked.toLongLong()).exec();
            QVERIFY(q.next());
            QCOMPARE(q.str(0), QStringLiteral("01"));
            QCOMPARE(q.str(1), QStringLiteral("Ошибка в сведениях & дубликат"));
            // Revocation is stored unsigned.
            QVERIFY(q.value(2).isNull());
        }
        // In the chain, by a chief.
        const QString chained = declaration(QStringLiteral("4"));
        // A chief revokes a declaration in status 4, with changeRejectStatus 0 added to the
        // params.
        const AnswerDoc c = revoke(kChief, chained, QStringLiteral("02"), QStringLiteral("<changeRejectStatus>0</changeRejectStatus>"));
        QVERIFY(c.ok());
        QCOMPARE(c.error(), QString());
        QCOMPARE(c.value("status"), QStringLiteral("3"));
        QCOMPARE(statusOf(chained), QStringLiteral("3"));

        // A declaration in status 0 is discontinued with a date three days back, giving 18.
        const QString stopped = declaration(QStringLiteral("0"));
        QVERIFY(!stopped.isEmpty());
        QCOMPARE(discontinue(kInspector, stopped, QDate::currentDate().addDays(-3).toString(QStringLiteral("dd.MM.yyyy"))).error(), QString());
        QCOMPARE(statusOf(stopped), QStringLiteral("18"));

        // Status 12 goes to 15.
        const QString state = declaration(QStringLiteral("12"));
        QVERIFY(!state.isEmpty());
        QCOMPARE(noFurther(kInspector, state).error(), QString());
        QCOMPARE(statusOf(state), QStringLiteral("15"));

        // Exactly one audit row each, with the user, the operation and the status change.
        QCOMPARE(auditOf(revoked), QStringList{QStringLiteral("inspector revokeDocument status=1->3")});
        QCOMPARE(auditOf(chained), QStringList{QStringLiteral("chief revokeDocument status=4->3")});
        QCOMPARE(auditOf(stopped), QStringList{QStringLiteral("inspector setDiscontinueReview status=0->18")});
        QCOMPARE(auditOf(state), QStringList{QStringLiteral("inspector setNoFurtherReview status=12->15")});
    }

    void statusRefusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        // Today in dd.MM.yyyy, for rows whose date must be acceptable so that another rule fails.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QTest::newRow("revoke an accepted one") << "revoke" << "2" << "inspector" << "01" << "Статус заявления 2 не может быть изменён на 3";
        // Status 5 needs a right the inspector lacks.
        QTest::newRow("revoke one sent to a state, without right 14") << "revoke" << "5" << "inspector" << "01" << "Недостаточно прав";
        QTest::newRow("revoke without a reason") << "revoke" << "1" << "inspector" << "" << "Выберите причину отзыва заявления";
        // Reason 06 is refused as out of use.
        QTest::newRow("revoke for a reason out of use") << "revoke" << "1" << "inspector" << "06" << "не действует";
        QTest::newRow("revoke another inspection's") << "revoke" << "1" << "inspector2" << "01" << "не найдено";
        QTest::newRow("revoke as a viewer") << "revoke" << "1" << "viewer" << "01" << "только просмотра";
        QTest::newRow("discontinue without a date") << "discontinue" << "1" << "inspector" << "" << "Дата не указана.";
        // Tomorrow's date is refused.
        QTest::newRow("discontinue tomorrow") << "discontinue" << "1" << "inspector"
                                              << QDate::currentDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy")) << "больше текущей";
        QTest::newRow("discontinue an approved one") << "discontinue" << "4" << "inspector" << today << "Статус заявления 4 не может быть изменён на 18";
        QTest::newRow("discontinue another inspection's") << "discontinue" << "0" << "inspector2" << today << "не найдено";
        // From status 1 the move to 15 is refused.
        QTest::newRow("no further review in the republic") << "noFurther" << "1" << "inspector" << "" << "Статус заявления 1 не может быть изменён на 15";
        QTest::newRow("no further review as a viewer") << "noFurther" << "9" << "viewer" << "" << "только просмотра";
        // Cancelling a VAT admission that was never made is refused.
        QTest::newRow("cancel a zero rate never admitted") << "cancelZero" << "9" << "inspector" << "1" << "не принято";
    }
    void statusRefusals()
    {
        QFETCH(QString, operation);
        QFETCH(QString, status);
        QFETCH(QString, user);
        QFETCH(QString, value);
        QFETCH(QString, error);
        const QString id = declaration(status);
        QVERIFY(!id.isEmpty());
        const Snapshot before = snapshot(id);
        // Any operation name other than the three listed runs noFurther; the value is not used
        // there.
        const AnswerDoc a = operation == u"revoke"        ? revoke(user, id, value)
                            : operation == u"discontinue" ? discontinue(user, id, value)
                            : operation == u"cancelZero"  ? cancelZero(user, id, value)
                                                          : noFurther(user, id);
        QVERIFY2(a.error().contains(error), qPrintable(a.error()));
        // Every refusal must leave the counts, the status, the flags and the stored text as they
        // were.
        QCOMPARE(snapshot(id), before);
    }
};

QTEST_GUILESS_MAIN(TestServerDecisions)
#include "test_server_decisions.moc"
