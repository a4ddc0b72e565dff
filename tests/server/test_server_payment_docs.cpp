// The payment office against a real velaris-server: bank payment files (DBF,
// written here with shapelib) loaded record by record, loaded again without
// doubling, broken records refused with their number while the good ones
// load, whole files that cannot be read refused with nothing stored; the
// search of the payment documents with its list parameters, deleting one,
// and a payer's payments with their declarations.
#include "ServerDatabase.h"
#include "ServerProcess.h"
#include "payments/PaymentFile.h"
#include "storage/Db.h"
#include "storage/PaymentStore.h"

#include <QDate>
#include <QRandomGenerator>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;
using namespace velaris::server;

namespace {

// Counts payment_docs directly in the server's database (Db is pointed at it in initTestCase),
// with an optional WHERE clause whose "?" placeholders take values in order. Returns -1 when the
// query yields no row.
qint64 count(const QString &where = {}, const QVariantList &values = {})
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM payment_docs") + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    q.bindAll(values).exec();
    return q.next() ? q.i64(0) : -1;
}

// Today minus back days, in the file's yyyyMMdd form; day(6) is six days ago.
QString day(int back) { return QDate::currentDate().addDays(-back).toString(QStringLiteral("yyyyMMdd")); }

// True if any character is a basic Russian letter, А to я (U+0410 to U+044F); Ё and ё lie outside
// this range. Used to tell a Russian error message from a raw one.
bool hasCyrillic(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x0410 && c.unicode() <= 0x044F)
            return true;
    return false;
}

} // namespace

// One server and one database are shared by all slots, run in declaration order. Later slots
// search good.dbf, loaded by goodFile_loadedOnce, and every record() call, data functions
// included, takes a new document number.
class TestServerPaymentDocs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started with demo data in initTestCase; its database is also read directly through Db.
    ServerProcess server;
    // Signs users in; their ids land in clients.ids, which params reads.
    SignedInClients clients{server};
    // Nine-character UNPs of 101's declarations, sorted, filled in initTestCase.
    QStringList m_payers; // payers of declarations of inspection 101
    // The last document number used; record() pre-increments it, so the first record gets 70001.
    int m_number = 70000;

    // const, so it cannot sign a user in; the id is read as it stands, which is why initTestCase
    // signs all three users in up front. An unknown user gives an empty user_id.
    QString params(const QString &user, const QString &inner = {}) const
    {
        return QStringLiteral("<params><user_id>%1</user_id>%2</params>").arg(clients.ids.value(user), inner);
    }

    // A good record of the n-th payer, with a number no other case used.
    PaymentFileRecord record(int payer, const QString &sum = QStringLiteral("1250.40"))
    {
        // Dates: document and charge-off six days ago, receipt five days ago, so the receipt is
        // neither before the document nor in the future. ndsSum equals sum, so VAT never exceeds
        // the sum. The payer index wraps: with 3 payers, record(4) takes payer 1.
        PaymentFileRecord r;
        r.docNumber = QString::number(++m_number);
        r.docDate = day(6);
        r.chargeOffDate = day(6);
        r.receiptDate = day(5);
        r.payerUnp = m_payers.at(payer % m_payers.size());
        r.bankCode = QStringLiteral("AKBBBY2X");
        r.account = QStringLiteral("BY20AKBB30120000000000000000");
        r.budgetAccount = QStringLiteral("BY24AKBB36029110100040000000");
        r.paymentCode = QStringLiteral("03403");
        r.sum = sum;
        r.ndsSum = sum;
        // Guillemets, "&" and angle brackets check that the purpose is stored verbatim.
        r.purpose = QStringLiteral("НДС при ввозе товаров; «кавычки» & <знаки>");
        return r;
    }

    QByteArray fileOf(const QList<PaymentFileRecord> &records)
    {
        // The static counter gives each call its own file name in the temporary folder, so no file
        // overwrites another.
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("f%1.dbf").arg(++n));
        QString error;
        // writePaymentFile writes the records as a DBF; a failure here is setup, not a result, so
        // qFatal stops the whole run.
        if (!writePaymentFile(path, records, &error))
            qFatal("cannot write the payment file: %s", qPrintable(error));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read the payment file back");
        // The bytes are what the client uploads; the file on disk is not read again.
        return f.readAll();
    }

    // The filename parameter may carry a folder; the server keeps only the file name, as
    // goodFile_loadedOnce checks.
    AnswerDoc load(const QByteArray &bytes, const QString &name, const QString &user = QStringLiteral("inspector"))
    {
        return AnswerDoc(clients.as(user).loadPaymentDocsFromDbf(
            bytes, QStringLiteral("<search/>"), params(user, QStringLiteral("<filename>%1</filename>").arg(name))));
    }

    AnswerDoc search(const QString &criteria, const QString &user = QStringLiteral("inspector"))
    {
        return AnswerDoc(clients.as(user).searchPaymentDocs(QStringLiteral("<search>%1</search>").arg(criteria), params(user)));
    }

    // Counts the root's direct children with that name; every iterated node is non-null, so each
    // adds one.
    static int rows(const AnswerDoc &a, const char *name)
    {
        int n = 0;
        for (pugi::xml_node c : a.root().children(name))
            n += c ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        // The temporary folder holds the DBF files written by fileOf.
        QVERIFY(m_dir.isValid());
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("600")}), qPrintable(server.output()));
        // Points this process's Db at the server's database, so count() and Query read the same
        // data the server writes.
        Db::configure(serverDatabase(server));
        // Sign-in fills clients.ids, which the const params() needs.
        for (const char *u : {"inspector", "inspector2", "viewer"})
            clients.as(QLatin1String(u));
        Query q(QStringLiteral("SELECT DISTINCT p1_buyer_inn FROM declarations WHERE code_inspection = '101' AND srch_type = 1"
                               " AND p1_buyer_inn IS NOT NULL ORDER BY p1_buyer_inn"));
        q.exec();
        while (q.next())
            if (q.str(0).size() == 9)
                m_payers << q.str(0);
        // At least three payers, so records 0, 1 and 2 belong to different payers.
        QVERIFY(m_payers.size() >= 3);
    }

    // A good file loads whole; the same file again doubles nothing.
    void goodFile_loadedOnce()
    {
        QList<PaymentFileRecord> recs;
        for (int i = 0; i < 5; ++i)
            recs << record(i);
        // Variations the server must accept: a currency code, payment type 2 with no VAT, and a
        // penalty flag.
        recs[1].curCode = QStringLiteral("974");
        recs[2].paymentType = QStringLiteral("2");
        recs[2].ndsSum = QStringLiteral("0");
        recs[3].penalty = QStringLiteral("1");
        const QByteArray bytes = fileOf(recs);
        const qint64 before = count();

        // A Windows path with a Cyrillic folder; only "good.dbf" should be stored.
        const AnswerDoc first = load(bytes, QStringLiteral("C:\\банк\\good.dbf"));
        QCOMPARE(first.error(), QString());
        QCOMPARE(first.value("loaded"), QStringLiteral("5"));
        QCOMPARE(first.value("skipped"), QStringLiteral("0"));
        QCOMPARE(first.value("refused"), QStringLiteral("0"));
        QVERIFY2(first.value("info_msg").contains(QStringLiteral("Загружено платежей: 5")), qPrintable(first.value("info_msg")));
        QCOMPARE(count(), before + 5);
        // The name is kept without its folder.
        QCOMPARE(count(QStringLiteral("file_name = ?"), {QStringLiteral("good.dbf")}), 5);

        // A bare name this time; all five records come back as skipped, and the table count is
        // unchanged.
        const AnswerDoc again = load(bytes, QStringLiteral("good.dbf"));
        QCOMPARE(again.error(), QString());
        QCOMPARE(again.value("loaded"), QStringLiteral("0"));
        QCOMPARE(again.value("skipped"), QStringLiteral("5"));
        QCOMPARE(count(), before + 5);

        // What was stored is what the file said.
        const AnswerDoc found = search(QStringLiteral("<doc_number>%1</doc_number>").arg(recs[1].docNumber));
        QCOMPARE(found.error(), QString());
        QCOMPARE(rows(found, "PAYMENT_DOC"), 1);
        QCOMPARE(found.value("UNP"), recs[1].payerUnp);
        QCOMPARE(found.value("PAYMENT_SUM"), QStringLiteral("1250.40"));
        // OSTATOK equals the full sum on a document just loaded.
        QCOMPARE(found.value("OSTATOK"), QStringLiteral("1250.40"));
        QCOMPARE(found.value("CUR_CODE"), QStringLiteral("974"));
        // The file's yyyyMMdd receipt date comes back as an ISO date.
        QCOMPARE(found.value("RECEIPT_DATE"), QDate::currentDate().addDays(-5).toString(Qt::ISODate));
        QCOMPARE(found.value("FILE_NAME"), QStringLiteral("good.dbf"));
        QCOMPARE(found.value("CODE_INSPECTION"), QStringLiteral("101"));
        // PA is 1 on a live document; deletePaymentDoc_refusedWhileLinked shows deletion setting
        // it to 0.
        QCOMPARE(found.value("PA"), QStringLiteral("1"));
        {
            // The purpose and penalty are read straight from the table, since the search answer is
            // not checked for them.
            Query purpose(QStringLiteral("SELECT purpose, penalty FROM payment_docs WHERE doc_number = ?"));
            purpose.bind(recs[3].docNumber).exec();
            QVERIFY(purpose.next());
            QCOMPARE(purpose.str(0), recs[3].purpose);
            QCOMPARE(purpose.i64(1), 1);
        }
    }

    void brokenRecord_refusedAlone_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // An empty value is replaced in brokenRecord_refusedAlone by a payer's UNP with its last
        // digit changed.
        QTest::newRow("UNP check digit") << "unp" << "" << "УНП плательщика";
        QTest::newRow("UNP letters") << "unp" << "19A000001" << "УНП плательщика";
        QTest::newRow("debitor UNP") << "debitor" << "" << "УНП дебитора";
        // February 31 does not exist, so the date string is refused.
        QTest::newRow("no such date") << "docDate" << "20230231" << "дата документа";
        QTest::newRow("date in the future") << "receipt" << QDate::currentDate().addDays(3).toString(QStringLiteral("yyyyMMdd"))
                                            << "позже сегодняшней";
        // The receipt date falls 30 days back while record() dates the document six days back.
        QTest::newRow("receipt before document") << "receipt" << day(30) << "раньше даты документа";
        QTest::newRow("currency 840") << "currency" << "840" << "код валюты";
        QTest::newRow("sum not a number") << "sum" << "12a.00" << "сумма платежа";
        QTest::newRow("sum negative") << "sum" << "-5.00" << "сумма платежа";
        // Zero is refused along with negative numbers.
        QTest::newRow("sum zero") << "sum" << "0.00" << "сумма платежа";
        // Three decimal places are refused; sums carry at most two.
        QTest::newRow("sum three places") << "sum" << "1.005" << "сумма платежа";
        QTest::newRow("VAT above the sum") << "nds" << "99999.00" << "сумма НДС";
        QTest::newRow("payment type") << "type" << "7" << "тип платежа";
        QTest::newRow("no document number") << "number" << "" << "номер документа";
    }

    // The good records of a file load; the broken one is named by its record number.
    void brokenRecord_refusedAlone()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        // Three records; the middle one is broken, so it is record 2 counting from 1.
        QList<PaymentFileRecord> recs{record(0), record(1), record(2)};
        PaymentFileRecord &bad = recs[1];
        if (field == u"unp" || field == u"debitor") {
            QString unp = value;
            if (unp.isEmpty()) { // a valid number with its last digit changed
                unp = m_payers.first();
                // Bumps the last digit by one, with 9 wrapping to 0, so the UNP differs from the
                // valid one in that digit alone.
                unp[8] = QChar(u'0' + (unp.at(8).digitValue() + 1) % 10);
            }
            (field == u"unp" ? bad.payerUnp : bad.debitorUnp) = unp;
        } else if (field == u"docDate") {
            bad.docDate = value;
        } else if (field == u"receipt") {
            bad.receiptDate = value;
            // The charge-off date is cleared, leaving the receipt date as the record's only date
            // besides the document date.
            bad.chargeOffDate.clear();
        } else if (field == u"currency") {
            bad.curCode = value;
        } else if (field == u"sum") {
            bad.sum = value;
            // VAT is set to 0 so the tested sum alone is at fault; otherwise a sum of -5.00 would
            // sit below record()'s VAT of 1250.40.
            bad.ndsSum = QStringLiteral("0");
        } else if (field == u"nds") {
            bad.ndsSum = value;
        } else if (field == u"type") {
            bad.paymentType = value;
        } else if (field == u"number") {
            bad.docNumber = value;
        }
        const qint64 before = count();
        const AnswerDoc a = load(fileOf(recs), QStringLiteral("mixed.dbf"));
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("loaded"), QStringLiteral("2"));
        QCOMPARE(a.value("refused"), QStringLiteral("1"));
        // Without a refused_records child the compare is against "" and fails, instead of reading
        // a missing node.
        QCOMPARE(rows(a, "refused_records") ? a.node("refused_records").child("record").child_value("record_no") : "", "2");
        const QString why = QString::fromUtf8(a.node("refused_records").child("record").child_value("reason"));
        // The reason must name the broken field; the case is ignored.
        QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(why));
        QVERIFY2(a.value("info_msg").contains(QStringLiteral("Запись 2: ")), qPrintable(a.value("info_msg")));
        // The two good records around the broken one are stored, one row each.
        QCOMPARE(count(), before + 2);
        QCOMPARE(count(QStringLiteral("doc_number = ?"), {recs[0].docNumber}), 1);
        QCOMPARE(count(QStringLiteral("doc_number = ?"), {recs[2].docNumber}), 1);
    }

    void unreadableFile_nothingStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QList<PaymentFileRecord> recs;
        for (int i = 0; i < 4; ++i)
            recs << record(i);
        // Four good records, from which the broken variants below are cut.
        const QByteArray good = fileOf(recs);
        QTest::newRow("truncated in the last record") << good.left(good.size() - 40);
        QTest::newRow("truncated in the header") << good.left(100);
        QByteArray random(4096, Qt::Uninitialized);
        // A fixed seed gives the same "random" bytes on each run.
        QRandomGenerator gen(77);
        for (char &c : random)
            c = char(gen.bounded(256u));
        QTest::newRow("random bytes") << random;
        QByteArray wrongCount = good;
        // In a DBF header, bytes 4 to 7 hold the record count as a little-endian 32-bit number;
        // raising its low byte by one (4 becomes 5 here) claims a record the file does not hold.
        wrongCount[4] = char(quint8(wrongCount[4]) + 1); // one record more than there is
        QTest::newRow("record count beyond the data") << wrongCount;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("N_DOC;UNP;SUM\n1;190000001;10.00\n");
    }

    // A file that cannot be read as a whole: a Russian error, nothing stored, no audit.
    void unreadableFile_nothingStored()
    {
        QFETCH(QByteArray, bytes);
        const qint64 before = count();
        const AnswerDoc a = load(bytes, QStringLiteral("broken.dbf"));
        // The answer itself arrives and parses; the refusal is in its error text.
        QVERIFY(a.ok());
        QVERIFY2(hasCyrillic(a.error()), qPrintable(a.error()));
        QCOMPARE(count(), before);
        // Not a single record named broken.dbf was stored, not even one read before the fault.
        QCOMPARE(count(QStringLiteral("file_name = 'broken.dbf'")), 0);
    }

    // Loading is function 8's; others may still search.
    void load_needsTheRight()
    {
        const qint64 before = count();
        // The viewer is refused the load, and the table count stays the same.
        const AnswerDoc a = load(fileOf({record(0)}), QStringLiteral("viewer.dbf"), QStringLiteral("viewer"));
        QVERIFY(!a.error().isEmpty());
        QCOMPARE(count(), before);
        // Searching needs no loading right: the viewer's search succeeds.
        QCOMPARE(search(QStringLiteral("<unp>%1</unp>").arg(m_payers.first()), QStringLiteral("viewer")).error(), QString());
    }

    void searchLists_whitelisted_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<bool>("refused");
        // List parameters take comma-separated values, bare or in single quotes.
        QTest::newRow("types plain") << "<payment_type>1,2</payment_type>" << false;
        QTest::newRow("types quoted") << "<payment_type>'1','2'</payment_type>" << false;
        QTest::newRow("type injected") << "<payment_type>1) OR (1=1</payment_type>" << true;
        // Type 3 is outside the allowed list, so it is refused, not just left without matches.
        QTest::newRow("type unknown") << "<payment_type>3</payment_type>" << true;
        QTest::newRow("own inspection") << "<code_inspection>'101'</code_inspection>" << false;
        // Inspector 101 may not name another inspection in the list.
        QTest::newRow("other inspection") << "<code_inspection>501</code_inspection>" << true;
        QTest::newRow("inspection injected") << "<code_inspection>101' OR '1'='1</code_inspection>" << true;
        // A number-range bound must be a number; the letters are refused.
        QTest::newRow("number range letters") << "<doc_number_from>1 OR 1=1</doc_number_from>" << true;
    }

    void searchLists_whitelisted()
    {
        QFETCH(QString, criteria);
        QFETCH(bool, refused);
        // good.dbf limits the search to goodFile_loadedOnce's five documents, so each accepted
        // case must still find rows.
        const AnswerDoc a = search(QStringLiteral("<file_name>good.dbf</file_name>") + criteria);
        QVERIFY(a.ok());
        QCOMPARE(!a.error().isEmpty(), refused);
        if (!refused)
            QVERIFY(rows(a, "PAYMENT_DOC") > 0);
    }

    // Payment types narrow the list; another inspection sees none of these documents.
    void search_filtersAndScope()
    {
        QCOMPARE(rows(search(QStringLiteral("<file_name>good.dbf</file_name>")), "PAYMENT_DOC"), 5);
        // Only recs[2] of goodFile_loadedOnce has payment type 2.
        QCOMPARE(rows(search(QStringLiteral("<file_name>good.dbf</file_name><payment_type>2</payment_type>")), "PAYMENT_DOC"), 1);
        // Every good.dbf sum is 1250.40, so a lower bound of 1250.41 excludes all five.
        QCOMPARE(rows(search(QStringLiteral("<file_name>good.dbf</file_name><payment_sum_from>1250.41</payment_sum_from>")),
                      "PAYMENT_DOC"),
                 0);
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // The record date is the day of loading, here today in dd.MM.yyyy form, so all five fall
        // in the range.
        QCOMPARE(rows(search(QStringLiteral("<file_name>good.dbf</file_name><record_date_from>%1</record_date_from>"
                                            "<record_date_till>%1</record_date_till>")
                                 .arg(today)),
                      "PAYMENT_DOC"),
                 5);
        // inspector2 of 501 sees none of 101's documents.
        QCOMPARE(rows(search(QStringLiteral("<file_name>good.dbf</file_name>"), QStringLiteral("inspector2")), "PAYMENT_DOC"), 0);
    }

    void deletePaymentDoc_refusedWhileLinked()
    {
        // Deletes the document by id as the given user and returns the parsed answer.
        const auto del = [&](qint64 id, const QString &user = QStringLiteral("inspector")) {
            return AnswerDoc(clients.as(user).deletePaymentDoc(
                QStringLiteral("<search/>"), params(user, QStringLiteral("<payment_id>%1</payment_id>").arg(id))));
        };
        // A sum of 77.00 and a fresh number make this document unique in the table.
        const PaymentFileRecord r = record(0, QStringLiteral("77.00"));
        QCOMPARE(load(fileOf({r}), QStringLiteral("delete.dbf")).value("loaded"), QStringLiteral("1"));
        // Statements are read to the end: an open one would keep this
        // connection on its old snapshot of the server's database.
        const qint64 id = [&] {
            Query q(QStringLiteral("SELECT id FROM payment_docs WHERE doc_number = ?"));
            q.bind(r.docNumber).exec();
            return q.next() ? q.i64(0) : 0;
        }();
        QVERIFY(id > 0);

        // inspector2 is refused, and the document stays live (pa 1).
        QVERIFY(!del(id, QStringLiteral("inspector2")).error().isEmpty()); // another inspection's
        QCOMPARE(count(QStringLiteral("id = ? AND pa = 1"), {id}), 1);
        const AnswerDoc done = del(id);
        QCOMPARE(done.error(), QString());
        QVERIFY(!done.value("info_msg").isEmpty());
        // Deletion keeps the row and sets pa to 0.
        QCOMPARE(count(QStringLiteral("id = ? AND pa = 0"), {id}), 1);
        QVERIFY(del(id).error().contains(QStringLiteral("уже удален")));
        // Loading the file again does not bring the deleted document back.
        QCOMPARE(load(fileOf({r}), QStringLiteral("delete.dbf")).value("skipped"), QStringLiteral("1"));

        // Finds a live document linked to a 101 declaration in payment_links, from the demo data.
        const qint64 linkedId = [&] {
            Query q(QStringLiteral("SELECT l.payment_doc_id FROM payment_links l JOIN declarations d ON d.id = l.declaration_id"
                                   " JOIN payment_docs p ON p.id = l.payment_doc_id"
                                   " WHERE d.code_inspection = '101' AND p.pa = 1 ORDER BY l.id LIMIT 1"));
            q.exec();
            return q.next() ? q.i64(0) : 0;
        }();
        QVERIFY(linkedId > 0);
        const AnswerDoc refused = del(linkedId);
        // A document linked to a declaration is refused and stays live.
        QVERIFY2(refused.error().contains(QStringLiteral("закреплен")), qPrintable(refused.error()));
        QCOMPARE(count(QStringLiteral("id = ? AND pa = 1"), {linkedId}), 1);
    }

    void paydocList()
    {
        // Payer 1 had records loaded today by the earlier slots (record(1) in several of them).
        const QString payer = m_payers.at(1);
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        const auto list = [&](const QString &criteria) {
            return AnswerDoc(clients.as(QStringLiteral("inspector")).getPaydoclist(
                QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><search>%1</search>").arg(criteria),
                params(QStringLiteral("inspector"))));
        };
        // A UNP on its own is refused.
        QVERIFY(!list(QStringLiteral("<UNP>%1</UNP>").arg(payer)).error().isEmpty());
        // With today's record dates added the search is accepted, and each row carries the payer's
        // UNP.
        const AnswerDoc a = list(QStringLiteral("<UNP>%1</UNP><RECORD_DATE_FROM>%2</RECORD_DATE_FROM><RECORD_DATE_TILL>%2</RECORD_DATE_TILL>")
                                     .arg(payer, today));
        QCOMPARE(a.error(), QString());
        QVERIFY(rows(a, "PAYDOC_LIST") >= 1);
        for (pugi::xml_node n : a.root().children("PAYDOC_LIST"))
            QCOMPARE(QString::fromUtf8(n.child_value("UNP")), payer);
    }

    // The demo file loads at once, every record good.
    void demoPaymentFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("demo.dbf"));
        QString out;
        // --make-demo-payments makes the server binary write a demo DBF at path; exit code 0 means
        // it was written.
        QCOMPARE(server.runCommand({QStringLiteral("--make-demo-payments"), path}, &out), 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const AnswerDoc a = load(f.readAll(), QStringLiteral("demo.dbf"));
        QCOMPARE(a.error(), QString());
        QCOMPARE(a.value("refused"), QStringLiteral("0"));
        // The demo file loads with no refused record and at least ten loaded.
        QVERIFY(a.value("loaded").toInt() >= 10);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServerPaymentDocs)
#include "test_server_payment_docs.moc"
