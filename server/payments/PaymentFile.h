#pragma once
// The bank's payment file: a DBF table of payment documents, one record a
// document. Reading takes the file's bytes as the workstation sent them and
// never touches the file system; every record is checked on its own, so that
// one bad record refuses only itself. Writing serves the demo file and tests.
#include <QByteArray>
#include <QList>
#include <QString>

namespace velaris::server {

// One record as the file holds it: texts as read (dates "yyyyMMdd", sums as
// plain decimals). The writer stores them unchanged, so a test can write a
// record that the reader must refuse.
struct PaymentFileRecord {
    QString docNumber, docDate, receiptDate, chargeOffDate;
    QString payerUnp, bankCode, account, budgetAccount, debitorUnp, paymentCode;
    QString paymentType = QStringLiteral("1"); // "1" VAT, "2" excise
    QString penalty = QStringLiteral("0");     // "1": penalties and fines
    QString curCode = QStringLiteral("933");
    QString sum, ndsSum, purpose;
};

// A record that passed every check, sums in hundredths, dates "yyyy-MM-dd".
struct CheckedPayment {
    int recordNo = 0; // 1-based, as the file counts its records
    QString docNumber, docDate, receiptDate, chargeOffDate;
    QString payerUnp, bankCode, account, budgetAccount, debitorUnp, paymentCode;
    QString paymentType, curCode, purpose;
    bool penalty = false;
    qint64 amount = 0, nds = 0;
};

struct RefusedRecord {
    int recordNo = 0;
    QString reason; // Russian
};

struct PaymentFileContents {
    QString error; // Russian; set when the file as a whole cannot be read: then nothing else is
    QList<CheckedPayment> payments;
    QList<RefusedRecord> refused;
};

// More records than this in one file are refused as a whole.
inline constexpr int kMaxPaymentFileRecords = 1000000;

// Reads and checks a payment file. today bounds the dates (none may lie after it).
PaymentFileContents readPaymentFile(const QByteArray &bytes, const QString &today);

// Writes the records as a payment file (code page windows-1251); false with
// a reason in *error when the file cannot be written.
bool writePaymentFile(const QString &path, const QList<PaymentFileRecord> &records, QString *error);

} // namespace velaris::server
