// Payments and acceptance against a real velaris-server: the payer's payment
// documents, links with their limits (the free remainder after the BYR/BYN
// conversion, the leftover), two inspectors linking one payment at once, and
// acceptDocument with its checks of both signatures, its decisions and the
// refusals that leave everything as it was. The payments a case needs are
// written into the server's database beforehand, as the payment import would.
#include "ServerDatabase.h"
#include "ServerProcess.h"
#include "SignTestKeys.h"
#include "decisions/AcceptanceText.h"
#include "decisions/SignDocument.h"
#include "storage/Db.h"
#include "storage/PaymentStore.h"

#include <QDate>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;
using namespace signtest;

namespace {

// One declaration as the cases use it: its id, its payer's number from p1_buyer_inn, its currency
// code, and its VAT and excise sums in hundredths. For example, a d.nds of 123400 is shown by the
// server as 1234.00. If no declaration matched, declaration() returns this struct with an empty
// id.
struct Decl {
    QString id, payer, currency;
    qint64 nds = 0, excise = 0;
};

// Counts the rows of a table, optionally filtered by a WHERE clause whose ? placeholders are
// filled in order from values. The table name is pasted into the SQL text, so only literal names
// are passed. The result is -1 if the query returns no row at all.
qint64 count(const char *table, const QString &where = {}, const QVariantList &values = {})
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)) + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    q.bindAll(values).exec();
    return q.next() ? q.i64(0) : -1;
}

} // namespace

// All cases share one server started in initTestCase, and they run one after another. Each case
// takes a declaration no earlier case has used, so links made by one case never change another
// case's leftovers.
class TestServerPayments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{privateTempFolder() + QStringLiteral("/payments-XXXXXX")};
    // Declared before clients, because clients is built from it and members are initialised in
    // declaration order.
    ServerProcess server;
    // Holds one signed-in client per user name; as(user) returns it, and initTestCase signs every
    // user in.
    SignedInClients clients{server};
    // Refers to the user ids kept by clients. params() reads it, and the decision check in
    // acceptAndApprove_signed compares signer_user_id against it.
    QHash<QString, QString> &ids = clients.ids;
    // Each *Post certificate reuses the key of its plain counterpart but adds a post attribute.
    // Only the plain ones are registered with the server; the cases sign with the *Post ones.
    Cert m_ca, m_inspector, m_inspectorPost, m_chief, m_chiefPost;
    // Ids already handed out by declaration(), so no two cases share a declaration.
    QSet<QString> m_used;
    // Source of unique payment document numbers. It is incremented before use, so the first number
    // is 9001.
    int m_number = 9000;

    // Builds a path inside the per-run temporary folder that holds the PEM files and the decision
    // dumps.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    TWSInterface &as(const QString &user) { return clients.as(user); }

    // Wraps a request's inner XML with the caller's user id. ids.value returns an empty string for
    // a user who has not signed in, so every user in initTestCase is signed in first.
    QString params(const QString &user, const QString &inner) const
    {
        return QStringLiteral("<params><user_id>%1</user_id>%2</params>").arg(ids.value(user), inner);
    }

    // A declaration of inspection 101 in review that no case used yet.
    Decl declaration(const QString &presentType = QStringLiteral("2"), const QString &currency = QStringLiteral("933"),
                     bool withExcise = false, qint64 minNds = 1)
    {
        // Matches declarations with status '1', inspection 101, search type 1, the requested
        // present type and currency, and at least minNds of VAT in hundredths. Ordering by id
        // keeps the choice repeatable between runs.
        Query q(QStringLiteral("SELECT id, p1_buyer_inn, currency, nds_sum_c, excise_sum_c FROM declarations WHERE status = '1'"
                               " AND code_inspection = '101' AND srch_type = 1 AND present_type = ? AND currency = ?"
                               " AND nds_sum_c >= ? ORDER BY id"));
        q.bind(presentType).bind(currency).bind(minNds).exec();
        while (q.next()) {
            Decl d{q.str(0), q.str(1), q.str(2), q.i64(3), q.i64(4)};
            // Skips declarations already used, and skips those with no excise when the case needs
            // an excise payment as well.
            if (m_used.contains(d.id) || (withExcise && d.excise <= 0))
                continue;
            m_used.insert(d.id);
            return d;
        }
        // No unused match: the empty id makes the caller's QVERIFY fail, or, in
        // acceptAndApprove_signed, leads it to try the other currency.
        return {};
    }

    // Writes a payment document straight into the database and returns its new id. amount is in
    // hundredths of the payment's own currency. By default the payer is the declaration's payer;
    // another payer is used to test refusal. pa = false is the deleted state that the "deleted
    // payment" row expects to be refused.
    qint64 payment(const Decl &d, qint64 amount, const QString &cur = QStringLiteral("933"), const QString &type = QStringLiteral("1"),
                   bool pa = true, const QString &payer = {})
    {
        PaymentDocRow p;
        p.payerUnp = payer.isEmpty() ? d.payer : payer;
        p.docNumber = QString::number(++m_number);
        // A 974 payment gets an earlier receipt date than the others, the same way the demo seed's
        // 974 payments are checked in demoPayments.
        p.receiptDate = p.docDate = cur == u"974" ? QStringLiteral("2016-03-01") : QStringLiteral("2024-03-01");
        p.paymentType = type;
        p.curCode = cur;
        p.amount = amount;
        p.paymentCode = QStringLiteral("03101");
        p.pa = pa;
        return insertPaymentDoc(p);
    }

    // Asks the server to link part of a payment to a declaration. sum is decimal text such as
    // "60.00". currency defaults to the declaration's own; currencies() passes the payment's
    // currency instead to reach the currency-mismatch refusal.
    AnswerDoc link(const QString &user, const Decl &d, qint64 doc, const QString &sum, const QString &currency = {})
    {
        return AnswerDoc(as(user).addPaymentToDeclaration(
            QStringLiteral("<search/>"),
            params(user, QStringLiteral("<declaration_id>%1</declaration_id><paymentdoc_id>%2</paymentdoc_id><written_out_sum>%3"
                                        "</written_out_sum><currency_code>%4</currency_code><payment_purpose/>")
                             .arg(d.id).arg(doc).arg(sum, currency.isEmpty() ? d.currency : currency))));
    }

    // Asks, as the inspector, for the declaration's payment totals. The cases read nds_sum_left
    // and nds_sum_accepted from the answer as decimal text.
    AnswerDoc info(const Decl &d)
    {
        return AnswerDoc(as(QStringLiteral("inspector")).getPaymentInfo(
            QStringLiteral("<search/>"), params(QStringLiteral("inspector"), QStringLiteral("<declaration_id>%1</declaration_id>").arg(d.id))));
    }

    // Reads the payment's stored free remainder from the database, in hundredths of its own
    // currency, not from the server's answer. This is how the cases check what a link actually
    // took.
    qint64 freeOf(qint64 doc) { return paymentDoc(doc)->free; }

    // Reads the status straight from the database; it returns an empty string when there is no
    // such declaration.
    QString statusOf(const QString &id)
    {
        Query q(QStringLiteral("SELECT status FROM declarations WHERE id = ?"));
        q.bind(id.toLongLong()).exec();
        return q.next() ? q.str(0) : QString();
    }

    // The server takes "portal", "inspector" and "message" as kinds. Any other kind comes back as
    // an error document, as signedDeclaration_isTheStoredOne checks.
    QString signedDeclaration(const QString &user, const QString &id, const QString &type)
    {
        return as(user).getSignedDeclaration(
            QStringLiteral("<paramsxml><declaration_id>%1</declaration_id><signType>%2</signType></paramsxml>").arg(id, type));
    }

    // The inspector's two texts, built as the acceptance window builds them.
    QPair<QString, QString> inspectorTexts(const QString &id, const QDate &day = QDate::currentDate())
    {
        // The texts are built from the stored declaration's facts, a fixed inspector name and the
        // given day. A day other than today gives texts that differ from what the server expects,
        // which the "yesterday" refusal relies on.
        const QString stored = signedDeclaration(QStringLiteral("inspector"), id, QStringLiteral("portal"));
        const TAcceptanceFacts facts = AcceptanceFactsOf(stored);
        return {SignedText(InspectorAcceptanceText(facts, QStringLiteral("Ковалёва Ирина Петровна"), day, stored)),
                SignedText(InspectorNotificationText(facts, QStringLiteral("101"), day))};
    }

    // t1 and s1 are the acceptance text and its signature; t2 and s2 are the notification and its
    // signature. extra goes inside params after the declaration id, for example
    // "<approve>1</approve>" for the chief's step.
    AnswerDoc accept(const QString &user, const QString &id, const QString &t1, const QString &s1, const QString &t2, const QString &s2,
                     const QString &extra = {})
    {
        return AnswerDoc(as(user).acceptDocument(t1, s1, t2, s2,
                                                 params(user, QStringLiteral("<declaration_id>%1</declaration_id>").arg(id) + extra)));
    }

    // Covers the declaration with one payment of each tax it has.
    void cover(const Decl &d)
    {
        // Pays and links exactly the declaration's VAT, so its VAT leftover becomes zero. Each
        // payment is created with the declaration's currency, so no conversion takes place.
        QCOMPARE(link(QStringLiteral("inspector"), d, payment(d, d.nds, d.currency), hundredthsText(d.nds)).error(), QString());
        // Excise is paid with payment type "2" and linked only when the declaration has any.
        if (d.excise > 0)
            QCOMPARE(link(QStringLiteral("inspector"), d, payment(d, d.excise, d.currency, QStringLiteral("2")), hundredthsText(d.excise))
                         .error(),
                     QString());
    }

    // The state that a refusal must leave unchanged. The defaulted == compares all five fields.
    // The counts cover whole tables, not one declaration, so any write at all would show up; this
    // holds only because the cases run one at a time.
    struct Snapshot {
        qint64 decisions, signatures, links, audit;
        QString status;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot(const QString &id)
    {
        return {count("decisions"), count("accepted_signatures"), count("payment_links"), count("audit"), statusOf(id)};
    }

private slots:
    // Sets up a test certificate authority, certificates for the inspector and the chief, and an
    // empty revocation list. It then starts the server with a demo database and both certificates
    // registered, and signs in all four users.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = authority(QStringLiteral("Тестовый УЦ"));
        writeFile(file(QStringLiteral("ca.pem")), pem({m_ca}));
        // Only this CN-only certificate is registered for the inspector. The Post certificate on
        // the next line reuses its key, so signatures made with it still belong to the registered
        // user.
        m_inspector = issue({{kOidCn, QStringLiteral("inspector")}}, newKey(), &m_ca);
        m_inspectorPost = issue({{kOidCn, QStringLiteral("inspector")}, {kOidPost, QStringLiteral("Инспектор")}}, m_inspector.key, &m_ca);
        m_chief = issue({{kOidCn, QStringLiteral("chief")}}, newKey(), &m_ca);
        m_chiefPost = issue({{kOidCn, QStringLiteral("chief")}, {kOidPost, QStringLiteral("Начальник инспекции")}}, m_chief.key, &m_ca);
        writeFile(file(QStringLiteral("inspector.pem")), pem({m_inspector}));
        writeFile(file(QStringLiteral("chief.pem")), pem({m_chief}));
        writeFile(file(QStringLiteral("crl.pem")), crlPem(m_ca, {}));
        // The server's output is printed if it fails to start. The demo seed argument fills the
        // payers, declarations and payments that the other cases query.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("4000"), QStringLiteral("--ca"), file(QStringLiteral("ca.pem")),
                               QStringLiteral("--crl"), file(QStringLiteral("crl.pem")), QStringLiteral("--register-certificate"),
                               QStringLiteral("inspector=") + file(QStringLiteral("inspector.pem")), QStringLiteral("--register-certificate"),
                               QStringLiteral("chief=") + file(QStringLiteral("chief.pem"))}),
                 qPrintable(server.output()));
        // Points this process's database layer at the server's database. From here on,
        // insertPaymentDoc, paymentDoc and every Query read and write the same data the server
        // uses.
        Db::configure(serverDatabase(server));
        // Signs each user in now, so ids has every user before params() is called.
        for (const char *u : {"inspector", "chief", "inspector2", "viewer"})
            as(QLatin1String(u));
    }

    // The demo seed gives the payers payments of every kind.
    void demoPayments()
    {
        // More than a hundred payments in all, with at least one 974 payment received before July
        // 2016, one penalty payment, one payment with pa = 0 and one existing link.
        QVERIFY(count("payment_docs") > 100);
        QVERIFY(count("payment_docs", QStringLiteral("cur_code = '974' AND receipt_date < '2016-07-01'")) > 0);
        QVERIFY(count("payment_docs", QStringLiteral("penalty = 1")) > 0);
        QVERIFY(count("payment_docs", QStringLiteral("pa = 0")) > 0);
        QVERIFY(count("payment_links") > 0);
    }

    // Checks which payments getPaymentDocsForUnp lists for a declaration, and what each search
    // filter does. It uses three payments: the declaration payer's own, a penalty payment, and one
    // from another payer who has the declaration's payer as successor.
    void paymentDocs_ofTheDeclarationsPayer()
    {
        const Decl d = declaration();
        QVERIFY(!d.id.isEmpty());
        // 123456 hundredths is 1234.56. After the 234.56 link below, 1000.00 is left, which the
        // listing reports in WRITTEN_OUT_SUM.
        const qint64 mine = payment(d, 123456);
        // The penalty payment sets no type or currency and appears only when type_payment_codes is
        // 1.
        const qint64 penalty = [&] {
            PaymentDocRow p;
            p.payerUnp = d.payer;
            p.docNumber = QStringLiteral("77");
            p.receiptDate = QStringLiteral("2024-05-02");
            p.penalty = true;
            p.amount = 500;
            return insertPaymentDoc(p);
        }();
        // Paid by another payer with the declaration's payer as successor. It is listed only when
        // the search asks for PAYMENT_PREDECESSOR.
        const qint64 predecessor = [&] {
            PaymentDocRow p;
            p.payerUnp = QStringLiteral("100000001");
            p.successorUnp = d.payer;
            p.docNumber = QStringLiteral("78");
            p.receiptDate = QStringLiteral("2024-05-03");
            p.amount = 700;
            return insertPaymentDoc(p);
        }();
        QCOMPARE(link(QStringLiteral("inspector"), d, mine, QStringLiteral("234.56")).error(), QString());
        // Calls the listing with the given search and type code, and maps each listed payment id
        // to its WRITTEN_OUT_SUM text.
        auto list = [&](const QString &search, const QString &kind) {
            const AnswerDoc a(as(QStringLiteral("inspector")).getPaymentDocsForUnp(
                search, params(QStringLiteral("inspector"),
                               QStringLiteral("<declaration_id>%1</declaration_id><type_payment_codes>%2</type_payment_codes>").arg(d.id, kind))));
            QHash<QString, QString> free;
            for (pugi::xml_node n : a.root().children("PAYMENT_DOC"))
                free.insert(QString::fromUtf8(n.child("id").text().get()), QString::fromUtf8(n.child("WRITTEN_OUT_SUM").text().get()));
            return free;
        };
        const auto main = list(QStringLiteral("<search/>"), QStringLiteral("0"));
        QCOMPARE(main.value(QString::number(mine)), QStringLiteral("1000.00"));
        QVERIFY(!main.contains(QString::number(penalty)) && !main.contains(QString::number(predecessor)));
        QVERIFY(list(QStringLiteral("<search/>"), QStringLiteral("1")).contains(QString::number(penalty)));
        QVERIFY(list(QStringLiteral("<search><PAYMENT_PREDECESSOR>1</PAYMENT_PREDECESSOR></search>"), QStringLiteral("0"))
                    .contains(QString::number(predecessor)));
        const QString number = paymentDoc(mine)->docNumber;
        // The same number as both lower and upper bound matches exactly one document, and this
        // case numbers every payment uniquely.
        const auto byNumber = list(QStringLiteral("<search><doc_number_from>%1</doc_number_from><doc_number_till>%1</doc_number_till></search>").arg(number),
                                   QStringLiteral("0"));
        QCOMPARE(byNumber.keys(), QStringList{QString::number(mine)});
        // The payment was received on 2024-03-01, so a lower bound of 2 March leaves it out, and
        // value() returns empty.
        QVERIFY(list(QStringLiteral("<search><RECEIPT_DATE_FROM>02.03.2024</RECEIPT_DATE_FROM></search>"), QStringLiteral("0"))
                    .value(QString::number(mine)).isEmpty());
        // Another inspection's inspector does not see the declaration, nor its payer's payments.
        const AnswerDoc other(as(QStringLiteral("inspector2")).getPaymentDocsForUnp(
            QStringLiteral("<search/>"), params(QStringLiteral("inspector2"), QStringLiteral("<declaration_id>%1</declaration_id>").arg(d.id))));
        // The refusal text is matched by its fragment "не найдено".
        QVERIFY(other.error().contains(QStringLiteral("не найдено")));
    }

    // Takes one link through create, change and delete, and checks the payment's free remainder
    // and the declaration's leftover after each step. The payment is the VAT plus 100.00, and the
    // link is the VAT minus 1.00, so 101.00 stays free (10100 hundredths) and 1.00 of VAT stays
    // unpaid.
    void link_change_remove()
    {
        const Decl d = declaration();
        const qint64 doc = payment(d, d.nds + 10000);
        const AnswerDoc added = link(QStringLiteral("inspector"), d, doc, hundredthsText(d.nds - 100));
        QCOMPARE(added.error(), QString());
        const QString linkId = added.value("paymenttodeclaration_id");
        QCOMPARE(freeOf(doc), 10100);
        AnswerDoc i = info(d);
        QCOMPARE(i.value("nds_sum_left"), QStringLiteral("1.00"));
        QCOMPARE(i.value("nds_sum_accepted"), hundredthsText(d.nds - 100));
        const AnswerDoc links(as(QStringLiteral("inspector")).getAllPaymentsToDeclaration(
            QStringLiteral("<search/>"), params(QStringLiteral("inspector"), QStringLiteral("<declaration_id>%1</declaration_id>").arg(d.id))));
        QCOMPARE(links.error(), QString());
        QCOMPARE(links.value("ID"), linkId);
        QCOMPARE(links.value("PAY_SUM"), hundredthsText(d.nds - 100));
        // SUM_LEFT matches the payment's free remainder, 101.00, not the declaration's leftover of
        // 1.00.
        QCOMPARE(links.value("SUM_LEFT"), QStringLiteral("101.00"));
        // The change is not held to the leftover, only to what the payment has free.
        const auto modify = [&](const QString &sum) {
            return AnswerDoc(as(QStringLiteral("inspector")).modifyPaymentToDeclarationSum(params(
                QStringLiteral("inspector"),
                QStringLiteral("<paymenttodecl_id>%1</paymenttodecl_id><written_out_sum>%2</written_out_sum><currency_code>%3</currency_code>")
                    .arg(linkId, sum, d.currency))));
        };
        // Raising the link to the whole payment empties the payment. It also overpays the VAT by
        // 100.00, which leaves a leftover of -100.00.
        QCOMPARE(modify(hundredthsText(d.nds + 10000)).error(), QString());
        QCOMPARE(freeOf(doc), 0);
        QCOMPARE(info(d).value("nds_sum_left"), QStringLiteral("-100.00"));
        // One kopeck more than the whole payment is refused, and the remainder stays at zero.
        QVERIFY(modify(hundredthsText(d.nds + 10001)).error().startsWith(QStringLiteral("Сумма превышает свободный остаток платежа")));
        QCOMPARE(freeOf(doc), 0);
        const AnswerDoc removed(as(QStringLiteral("inspector")).deletePaymentToDeclaration(
            QStringLiteral("<search/>"), params(QStringLiteral("inspector"), QStringLiteral("<paymenttodeclaration_id>%1</paymenttodeclaration_id>").arg(linkId))));
        QCOMPARE(removed.error(), QString());
        // Deleting the link returns the full amount to the payment and the full VAT to the
        // leftover.
        QCOMPARE(freeOf(doc), d.nds + 10000);
        QCOMPARE(info(d).value("nds_sum_left"), hundredthsText(d.nds));
        // With no links the answer has no child at all.
        const AnswerDoc none(as(QStringLiteral("inspector")).getAllPaymentsToDeclaration(
            QStringLiteral("<search/>"), params(QStringLiteral("inspector"), QStringLiteral("<declaration_id>%1</declaration_id>").arg(d.id))));
        QVERIFY(none.ok());
        QVERIFY(!none.root().first_child());
    }

    // Each row creates a payment, attempts one link, and names a fragment of the expected refusal.
    // amount is in hundredths of the payment's currency, pa = false makes the payment a deleted
    // one, and otherPayer gives it to payer 190000001.
    void linkRefusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("paymentCurrency");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<bool>("pa");
        QTest::addColumn<bool>("otherPayer");
        QTest::addColumn<QString>("sum"); // empty: the declaration's VAT and one kopeck
        QTest::addColumn<QString>("error");
        QTest::newRow("over the free remainder") << "inspector" << "933" << qint64(5000) << true << false << "50.01"
                                                 << "Сумма превышает свободный остаток платежа";
        // The huge payment keeps the free remainder out of the way, so the VAT plus one kopeck
        // trips only the leftover limit.
        QTest::newRow("over the leftover") << "inspector" << "933" << qint64(999999999) << true << false << ""
                                           << "Сумма превышает неакцептованный остаток НДС";
        QTest::newRow("deleted payment") << "inspector" << "933" << qint64(5000) << false << false << "10" << "Невозможно прикрепить удаленный платеж";
        QTest::newRow("another payer's payment") << "inspector" << "933" << qint64(5000) << true << true << "10"
                                                 << "Платёжный документ не найден";
        QTest::newRow("zero") << "inspector" << "933" << qint64(5000) << true << false << "0" << "Неверная сумма";
        QTest::newRow("three decimals") << "inspector" << "933" << qint64(5000) << true << false << "1.005" << "Неверная сумма";
        QTest::newRow("negative") << "inspector" << "933" << qint64(5000) << true << false << "-1" << "Неверная сумма";
        // 500 old roubles are 0.05 new ones: 0.06 is more than there is.
        QTest::newRow("BYR payment, converted") << "inspector" << "974" << qint64(50000) << true << false << "0.06"
                                                << "Сумма превышает свободный остаток платежа";
        // inspector2 cannot see the declaration at all, and viewer may only look. Both are refused
        // before any limit is checked.
        QTest::newRow("other inspection") << "inspector2" << "933" << qint64(5000) << true << false << "10" << "не найдено";
        QTest::newRow("viewer") << "viewer" << "933" << qint64(5000) << true << false << "10" << "только просмотра";
    }
    // Runs one refusal row. The snapshot and the payment's remainder must be the same afterwards,
    // so a refused link writes no link, no audit entry and takes nothing from the payment.
    void linkRefusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, paymentCurrency);
        QFETCH(qint64, amount);
        QFETCH(bool, pa);
        QFETCH(bool, otherPayer);
        QFETCH(QString, sum);
        QFETCH(QString, error);
        const Decl d = declaration();
        const qint64 doc = payment(d, amount, paymentCurrency, QStringLiteral("1"), pa, otherPayer ? QStringLiteral("190000001") : QString());
        const Snapshot before = snapshot(d.id);
        const AnswerDoc a = link(user, d, doc, sum.isEmpty() ? hundredthsText(d.nds + 1) : sum);
        QVERIFY2(a.error().contains(error), qPrintable(a.error()));
        QCOMPARE(snapshot(d.id), before);
        QCOMPARE(freeOf(doc), amount);
    }

    // BYR and BYN: a payment's remainder converts by 10000 either way, exactly up to the kopeck.
    void currencies_data()
    {
        QTest::addColumn<QString>("declarationCurrency");
        QTest::addColumn<QString>("paymentCurrency");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("most");
        QTest::addColumn<QString>("tooMuch");
        QTest::addColumn<qint64>("takenByMost");
        QTest::newRow("BYR payment, BYN declaration") << "933" << "974" << qint64(1000000 * 100) << "100.00" << "100.01" << qint64(1000000 * 100);
        QTest::newRow("BYN payment, BYR declaration") << "974" << "933" << qint64(1000) << "100000.00" << "100000.01" << qint64(1000);
    }
    void currencies()
    {
        QFETCH(QString, declarationCurrency);
        QFETCH(QString, paymentCurrency);
        QFETCH(qint64, amount);
        QFETCH(QString, most);
        QFETCH(QString, tooMuch);
        QFETCH(qint64, takenByMost);
        // minNds keeps the declaration's leftover above the "most" sum, so only the payment limit
        // can refuse. For a 974 declaration that is at least 100000.01 against 100000.00; for a
        // 933 declaration, 100.01 against 100.00.
        const Decl d = declaration(QStringLiteral("2"), declarationCurrency, false, declarationCurrency == u"974" ? 10000001 : 10001);
        QVERIFY(!d.id.isEmpty());
        const qint64 doc = payment(d, amount, paymentCurrency);
        // The over-limit sum is tried first, while the payment is still whole.
        QVERIFY(link(QStringLiteral("inspector"), d, doc, tooMuch).error().startsWith(QStringLiteral("Сумма превышает свободный остаток")));
        // The sum written in the payment's currency, not the declaration's, is refused as a
        // currency mismatch.
        QVERIFY(link(QStringLiteral("inspector"), d, doc, most, paymentCurrency).error().contains(QStringLiteral("Валюта суммы")));
        QCOMPARE(link(QStringLiteral("inspector"), d, doc, most).error(), QString());
        // takenByMost equals amount in both rows, so the successful link leaves the payment empty.
        QCOMPARE(freeOf(doc), amount - takenByMost);
    }

    // Two inspectors link one payment at the same moment, each more than half
    // of it: one link is made, the other refused, never both.
    void concurrentLinks_neverExceedTheRemainder()
    {
        // 60.00 a round stays within the leftover of declarations of a thousand of VAT.
        const Decl a = declaration(QStringLiteral("2"), QStringLiteral("933"), false, 100000),
                   b = declaration(QStringLiteral("2"), QStringLiteral("933"), false, 100000);
        QVERIFY(!a.id.isEmpty() && !b.id.isEmpty());
        for (int round = 0; round < 6; ++round) {
            // Both declarations are the same payer's for the payment to be theirs: the second payer's payment is its predecessor's.
            PaymentDocRow p;
            // With payer a and successor b, the payment counts for both declarations' payers.
            p.payerUnp = a.payer;
            p.successorUnp = b.payer;
            p.docNumber = QString::number(++m_number);
            p.receiptDate = QStringLiteral("2024-01-01");
            // 100.00 per round. One 60.00 link fits, but two would need 120.00.
            p.amount = 10000;
            const qint64 doc = insertPaymentDoc(p);
            // A start barrier: each thread adds itself, then spins until both have arrived, so the
            // two requests are sent at about the same moment.
            std::atomic<int> ready{0};
            // Each thread writes only its own slot. join() happens before the slots are read.
            QString errors[2];
            auto run = [&](int i, const QString &user, const Decl &d) {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                errors[i] = link(user, d, doc, QStringLiteral("60.00")).error();
            };
            // Each thread has its own signed-in client.
            as(QStringLiteral("inspector"));
            as(QStringLiteral("chief"));
            std::thread t1(run, 0, QStringLiteral("inspector"), a), t2(run, 1, QStringLiteral("chief"), b);
            t1.join();
            t2.join();
            // Exactly one link succeeds.
            QCOMPARE(int(errors[0].isEmpty()) + int(errors[1].isEmpty()), 1);
            // With one string empty, their concatenation is the refusal text alone.
            QVERIFY2((errors[0] + errors[1]).startsWith(QStringLiteral("Сумма превышает свободный остаток платежа")), qPrintable(errors[0] + errors[1]));
            // 10000 minus one 6000 link. Two links would leave -2000, and none would leave 10000.
            QCOMPARE(freeOf(doc), 4000);
        }
    }

    // The "portal" kind returns the stored declaration document, and its buyer matches the
    // declaration's payer. An unknown kind and a user from another inspection are refused.
    void signedDeclaration_isTheStoredOne()
    {
        const Decl d = declaration();
        QVERIFY(!d.id.isEmpty());
        const QString text = signedDeclaration(QStringLiteral("inspector"), d.id, QStringLiteral("portal"));
        QVERIFY2(text.startsWith(QStringLiteral("<registry_document")), qPrintable(text.left(300)));
        QCOMPARE(AcceptanceFactsOf(text).buyerInn, d.payer);
        const QString bad = signedDeclaration(QStringLiteral("inspector"), d.id, QStringLiteral("other"));
        // The refusal comes as an XML answer document declared as windows-1251, not as a
        // declaration.
        QVERIFY(bad.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")));
        QVERIFY(AnswerDoc(bad).error().contains(QStringLiteral("Неверный вид")));
        QVERIFY(AnswerDoc(signedDeclaration(QStringLiteral("inspector2"), d.id, QStringLiteral("portal"))).error().contains(QStringLiteral("не найдено")));
    }

    // The refused steps: each leaves the status, the decisions, the signatures
    // recorded, the links and the audit as they were.
    void acceptRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("another user's key") << "otherKey" << "Подпись документа об утверждении: Решение подписано ключом другого пользователя.";
        QTest::newRow("other content") << "otherContent" << "Подпись документа об утверждении: Подписанный текст не совпадает";
        QTest::newRow("notification over other content") << "otherNotification" << "Подпись уведомления: Подписанный текст не совпадает";
        QTest::newRow("yesterday's texts") << "yesterday" << "Подписанный текст не совпадает";
        QTest::newRow("the chief's step first") << "approveFirst" << "Статус заявления 1 не может быть изменён на 4";
        QTest::newRow("not covered, no right 9") << "notCovered" << "Нет прав на утверждение документов без платежей";
        QTest::newRow("no signatures") << "unsigned" << "только с подписями";
        QTest::newRow("viewer") << "viewer" << "только просмотра";
        QTest::newRow("other inspection") << "inspector2" << "не найдено";
    }
    // Builds valid texts and signatures, spoils them as the row's kind says, sends them, and
    // checks the refusal text. The snapshot must be unchanged afterwards.
    void acceptRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const Decl d = declaration();
        QVERIFY(!d.id.isEmpty());
        // notCovered leaves the declaration without payments, which the inspector has no right to
        // accept.
        if (kind != QLatin1String("notCovered"))
            cover(d);
        auto [t1, t2] = inspectorTexts(d.id, kind == u"yesterday" ? QDate::currentDate().addDays(-1) : QDate::currentDate());
        const Cert &signer = kind == u"otherKey" ? m_chiefPost : m_inspectorPost;
        // otherKey signs with the chief's certificate; otherContent signs t1 plus a space while
        // sending t1 unchanged.
        const QString s1 = cmsSign(signer, (kind == u"otherContent" ? t1 + QStringLiteral(" ") : t1).toUtf8());
        // replace() changes t2 in place, so the sent notification and its signature agree with
        // each other. They differ only from the text the server expects.
        const QString s2 = cmsSign(m_inspectorPost, (kind == u"otherNotification" ? t2.replace(d.payer, QStringLiteral("190000001")) : t2).toUtf8());
        const QString user = kind == u"viewer" ? QStringLiteral("viewer") : kind == u"inspector2" ? QStringLiteral("inspector2") : QStringLiteral("inspector");
        const Snapshot before = snapshot(d.id);
        // unsigned sends the texts with empty signatures. approveFirst asks for the chief's step
        // on a declaration that is still at status 1.
        const AnswerDoc a = kind == u"unsigned" ? accept(user, d.id, t1, {}, t2, {})
                            : accept(user, d.id, t1, s1, t2, s2, kind == u"approveFirst" ? QStringLiteral("<approve>1</approve>") : QString());
        QVERIFY2(a.error().contains(error), qPrintable(a.error()));
        QCOMPARE(snapshot(d.id), before);
    }

    // Inspector and chief, both signed, each text verified with the command
    // line of OpenSSL against the authority; then a replay of the
    // inspector's signatures once the declaration is back in review.
    void acceptAndApprove_signed()
    {
        // An excise declaration is preferred so that cover() links two payments. A 974 one is used
        // when no 933 one is left.
        Decl d = declaration(QStringLiteral("2"), QStringLiteral("933"), true);
        if (d.id.isEmpty())
            d = declaration(QStringLiteral("2"), QStringLiteral("974"), true);
        QVERIFY(!d.id.isEmpty());
        cover(d);
        const auto [t1, t2] = inspectorTexts(d.id);
        const QString s1 = cmsSign(m_inspectorPost, t1.toUtf8()), s2 = cmsSign(m_inspectorPost, t2.toUtf8());
        const QString storedBefore = signedDeclaration(QStringLiteral("inspector"), d.id, QStringLiteral("portal"));
        // The empty paymentdoc_id element is accepted.
        const AnswerDoc a = accept(QStringLiteral("inspector"), d.id, t1, s1, t2, s2, QStringLiteral("<paymentdoc_id/>"));
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("status"), QStringLiteral("2"));
        // The full name given to inspectorTexts comes back as surname and initials.
        QCOMPARE(a.value("p2_inspector_name"), QStringLiteral("Ковалёва И. П."));
        // The stored declaration's mark names the inspector; nothing after its root tag changed.
        const QString after = signedDeclaration(QStringLiteral("inspector"), d.id, QStringLiteral("portal"));
        QCOMPARE(AcceptanceFactsOf(after).inspectorName, QStringLiteral("Ковалёва И. П."));
        qsizetype from = 0, to = 0, from2 = 0, to2 = 0;
        // DeclarationRootTag finds the root tag's span in each text. Comparing everything after it
        // shows that acceptance only rewrote the root tag.
        QVERIFY(DeclarationRootTag(storedBefore, &from, &to) && DeclarationRootTag(after, &from2, &to2));
        QCOMPARE(after.mid(to2), storedBefore.mid(to));
        QCOMPARE(AcceptanceFactsOf(after).buyerInn, AcceptanceFactsOf(storedBefore).buyerInn);
        QCOMPARE(statusOf(d.id), QStringLiteral("2"));
        // Links of an accepted declaration stay.
        QVERIFY(!AnswerDoc(as(QStringLiteral("inspector")).deletePaymentToDeclaration(
                                QStringLiteral("<search/>"),
                                params(QStringLiteral("inspector"),
                                       QStringLiteral("<paymenttodeclaration_id>%1</paymenttodeclaration_id>")
                                           .arg(paymentLinksOf(d.id.toLongLong()).first().id))))
                     .error()
                     .isEmpty());

        // The chief signs over what the inspector signed.
        const QString r1 = signedDeclaration(QStringLiteral("chief"), d.id, QStringLiteral("inspector"));
        const QString r2 = signedDeclaration(QStringLiteral("chief"), d.id, QStringLiteral("message"));
        QCOMPARE(r1, t1);
        QCOMPARE(r2, t2);
        const QDate today = QDate::currentDate();
        // The chief's texts are built over the inspector's, dated today.
        const QString c1 = SignedText(ChiefAcceptanceText(today, r1)), c2 = SignedText(ChiefNotificationText(today, r2));
        // The inspector's post does not sign the chief's step, nor the inspector the chief's texts.
        QVERIFY(accept(QStringLiteral("inspector"), d.id, c1, cmsSign(m_inspectorPost, c1.toUtf8()), c2, cmsSign(m_inspectorPost, c2.toUtf8()),
                       QStringLiteral("<approve>1</approve>"))
                    .error()
                    .contains(QStringLiteral("Недостаточно прав")));
        const AnswerDoc b = accept(QStringLiteral("chief"), d.id, c1, cmsSign(m_chiefPost, c1.toUtf8()), c2, cmsSign(m_chiefPost, c2.toUtf8()),
                                   QStringLiteral("<approve>1</approve><approve_date>%1</approve_date>").arg(today.toString(Qt::ISODate)));
        QCOMPARE(b.error(), QString());
        QCOMPARE(statusOf(d.id), QStringLiteral("4"));

        // Reads the stored decisions in the order they were written. Each one is reduced to
        // kind:old->new:signer, where i is the inspector and c is anyone else, and each must have
        // a signing time.
        Query q(QStringLiteral("SELECT doc_kind, signed_text, signature, signer_user_id, old_status, new_status, signing_time FROM decisions"
                               " WHERE declaration_id = ? ORDER BY id"));
        q.bind(d.id.toLongLong()).exec();
        QStringList steps;
        int n = 0;
        while (q.next()) {
            steps << QStringLiteral("%1:%2->%3:%4").arg(q.str(0), q.str(4), q.str(5), q.str(3) == ids.value(QStringLiteral("inspector")) ? u"i" : u"c");
            QVERIFY(!q.str(6).isEmpty());
            // The stored text verifies with the signature stored beside it, by a verifier that is not ours.
            const QString base = file(QStringLiteral("decision-%1-%2").arg(d.id).arg(++n));
            // The stored signature is base64 DER CMS. It is decoded to a file for openssl.
            writeFile(base + QStringLiteral(".der"), QByteArray::fromBase64(q.str(2).toLatin1()));
            QProcess openssl;
            // -binary makes openssl output the signed content byte for byte, so it can be compared
            // with signed_text. openssl must be on the PATH.
            openssl.start(QStringLiteral("openssl"), {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"), QStringLiteral("-inform"),
                                                      QStringLiteral("DER"), QStringLiteral("-in"), base + QStringLiteral(".der"), QStringLiteral("-CAfile"),
                                                      file(QStringLiteral("ca.pem")),
                                                      QStringLiteral("-out"), base + QStringLiteral(".txt")});
            // Waits at most 30 seconds.
            QVERIFY(openssl.waitForFinished(30000));
            QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
            QFile out(base + QStringLiteral(".txt"));
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), q.str(1).toUtf8());
        }
        // Two decisions per step: kinds 1 and 2, status 1 to 2 by the inspector, then 2 to 4 by
        // the chief.
        QCOMPARE(steps, (QStringList{QStringLiteral("1:1->2:i"), QStringLiteral("2:1->2:i"), QStringLiteral("1:2->4:c"), QStringLiteral("2:2->4:c")}));

        // Back in review and accepted again (the mark names the inspector now,
        // so the texts stay the same): the same signatures are not taken twice.
        const auto backInReview = [&] {
            // modifyAcceptedDocument puts the accepted declaration back in review.
            QCOMPARE(AnswerDoc(as(QStringLiteral("inspector")).modifyAcceptedDocument(
                                   QStringLiteral("<search/>"),
                                   params(QStringLiteral("inspector"), QStringLiteral("<declaration_id>%1</declaration_id>").arg(d.id))))
                         .error(),
                     QString());
        };
        backInReview();
        const auto [u1, u2] = inspectorTexts(d.id);
        const QString v1 = cmsSign(m_inspectorPost, u1.toUtf8()), v2 = cmsSign(m_inspectorPost, u2.toUtf8());
        // New signatures over the texts are taken on the second acceptance.
        QCOMPARE(accept(QStringLiteral("inspector"), d.id, u1, v1, u2, v2).error(), QString());
        backInReview();
        const Snapshot before = snapshot(d.id);
        // After another return to review, the same signatures are refused as already presented,
        // and nothing changes.
        QCOMPARE(accept(QStringLiteral("inspector"), d.id, u1, v1, u2, v2).error(), QStringLiteral("Эта подпись уже была предъявлена."));
        QCOMPARE(snapshot(d.id), before);
    }

    // On paper: the inspector signs the stored declaration itself; the chief
    // records the date of signing, never one after today.
    void acceptAndApprove_onPaper()
    {
        const Decl d = declaration(QStringLiteral("1"));
        QVERIFY(!d.id.isEmpty());
        cover(d);
        // The signed text is the stored declaration itself, not an acceptance text; the
        // notification is the same as in the portal case.
        const QString stored = SignedText(signedDeclaration(QStringLiteral("inspector"), d.id, QStringLiteral("portal")));
        const QString note = inspectorTexts(d.id).second;
        QCOMPARE(accept(QStringLiteral("inspector"), d.id, stored, cmsSign(m_inspectorPost, stored.toUtf8()), note,
                        cmsSign(m_inspectorPost, note.toUtf8()))
                     .error(),
                 QString());
        QCOMPARE(statusOf(d.id), QStringLiteral("2"));
        const auto approve = [&](const QDate &day) {
            // On paper, the chief sends no texts or signatures, only the approval and its date.
            return accept(QStringLiteral("chief"), d.id, {}, {}, {}, {},
                          QStringLiteral("<approve>1</approve><approve_date>%1</approve_date>").arg(day.toString(Qt::ISODate)));
        };
        const Snapshot before = snapshot(d.id);
        // Tomorrow's date is refused before anything is written.
        QCOMPARE(approve(QDate::currentDate().addDays(1)).error(), QStringLiteral("Дата подписания не может быть больше текущей"));
        QCOMPARE(snapshot(d.id), before);
        QCOMPARE(approve(QDate::currentDate()).error(), QString());
        QCOMPARE(statusOf(d.id), QStringLiteral("4"));
        Query q(QStringLiteral("SELECT decision_date, signature FROM decisions WHERE declaration_id = ? AND new_status = '4'"));
        q.bind(d.id.toLongLong()).exec();
        QVERIFY(q.next());
        // The approval decision keeps the given date, today, and has no signature.
        QCOMPARE(q.str(0), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(q.value(1).isNull());
    }
};

// Runs the private slots in order, starting with initTestCase, under a QCoreApplication, since the
// cases need no GUI.
QTEST_GUILESS_MAIN(TestServerPayments)
#include "test_server_payments.moc"
