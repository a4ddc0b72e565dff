#pragma once
// The payers' payment documents and the links that write them off against
// declarations. Sums are hundredths of a currency: a payment's in its own
// (933 BYN or 974 BYR), a link's in the declaration's. A payment's free
// remainder is its amount less what its links take; every change of a link
// runs with the payment and the declaration locked (a row lock on
// PostgreSQL, the write transaction on SQLite), so that two inspectors
// linking the same payment can never take more than is free.
#include "storage/MiscStore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velaris::server {

inline constexpr const char *kCurrencyByn = "933";
inline constexpr const char *kCurrencyByr = "974";

// Hundredths of one currency in another: BYR to BYN divides by 10000 (a part
// of a kopeck counts as a whole one, so a conversion never offers more than
// there is), BYN to BYR multiplies.
qint64 convertHundredths(qint64 sum, const QString &fromCurrency, const QString &toCurrency, bool roundUp);
// "1234.5" -> 123450; false for anything but a plain decimal of at most two places.
bool parseHundredths(const QString &text, qint64 *out);
// 123450 -> "1234.50"
QString hundredthsText(qint64 sum);

struct PaymentDocRow {
    qint64 id = 0;
    QString payerUnp, successorUnp, docNumber, docDate, receiptDate, chargeOffDate; // dates "yyyy-MM-dd"
    QString paymentType = QStringLiteral("1");  // "1" VAT, "2" excise
    bool penalty = false;                       // a payment of penalties and fines
    QString curCode = QString::fromLatin1(kCurrencyByn);
    qint64 amount = 0, nds = 0;
    qint64 free = 0;                            // read only: the free remainder
    QString paymentCode, bankCode, account, budgetAccount, debitorUnp, purpose;
    bool pa = true;                             // false once the document was deleted
    QString fileName, recordDate, codeInspection; // the payment file it came from, the day and the inspection that loaded it
};

qint64 insertPaymentDoc(const PaymentDocRow &row);

struct PaymentDocFilter {
    QString payerUnp;
    bool penalties = false;      // the penalties tab instead of the main payments
    bool predecessors = false;   // also the payments of the payer's legal predecessors
    std::optional<qint64> numberFrom, numberTill;
    QString receiptFrom, receiptTill; // "yyyy-MM-dd"
    std::optional<qint64> sumFrom, sumTill;
};
QList<PaymentDocRow> paymentDocs(const PaymentDocFilter &filter, int limit);
std::optional<PaymentDocRow> paymentDoc(qint64 id);

struct PaymentLinkRow {
    qint64 id = 0, declarationId = 0;
    qint64 sum = 0;              // in the declaration's currency
    QString purpose, createdAt;
    PaymentDocRow doc;
};
QList<PaymentLinkRow> paymentLinksOf(qint64 declarationId);

// What the payments cover of a declaration, in hundredths of its currency.
struct PaymentTotals {
    QString currency, status, payerUnp;
    qint64 ndsAll = 0, ndsAccepted = 0, exciseAll = 0, exciseAccepted = 0;
    qint64 ndsLeft() const { return ndsAll - ndsAccepted; }
    qint64 exciseLeft() const { return exciseAll - exciseAccepted; }
};
std::optional<PaymentTotals> paymentTotals(qint64 declarationId);

struct LinkChange {
    enum class Outcome { Done, NotFound, Refused } outcome = Outcome::NotFound;
    QString refusal;             // Refused: why, in Russian
    qint64 linkId = 0;
    qint64 declarationId = 0;
};

// A new link of sum (in the declaration's currency) from the payment to the
// declaration: refused when the payment is not the payer's, deleted, or its
// free remainder (converted) or the declaration's leftover of the tax is
// smaller than the sum, or when the declaration takes no payments now.
LinkChange addPaymentLink(qint64 declarationId, qint64 paymentDocId, qint64 sum, const QString &purpose,
                          AuditEntry audit);
// inScope: whether the caller may touch a declaration of that inspection.
using InspectionGate = std::function<bool(const QString &codeInspection)>;
// A new sum of a link: refused beyond the payment's free remainder with the
// link's own part given back, or when currency (when given) is not the
// declaration's.
LinkChange modifyPaymentLink(qint64 linkId, qint64 sum, const QString &currency, const InspectionGate &inScope,
                             AuditEntry audit);
LinkChange deletePaymentLink(qint64 linkId, const InspectionGate &inScope, AuditEntry audit);

// The inspections of the declarations of a payer, and how many payment
// documents the payer has with a receipt date in the year.
QStringList payerInspections(const QString &payerUnp);
int paymentDocCount(const QString &payerUnp, int year);

// For the demo seed: the declarations of the republic after an id, and a link
// stored as it is (the caller keeps within the payment).
struct PayableDeclaration {
    qint64 id = 0;
    QString payerUnp, currency, status, regDate;
    qint64 nds = 0, excise = 0;
};
QList<PayableDeclaration> payableDeclarations(qint64 afterId);
void insertPaymentLink(qint64 paymentDocId, qint64 declarationId, qint64 sum, qint64 docSum);
qint64 lastDeclarationId();

// The statuses in which a declaration's links may be added or changed.
bool takesPayments(const QString &status);

} // namespace velaris::server
