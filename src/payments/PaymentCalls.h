#pragma once
// The payments of a declaration on the workstation's side: the calls that
// ask whether a declaration has linked payments and that remove them all,
// and the arithmetic of the acceptance window (the sum a payment can still
// give in the declaration's currency, the most that may be linked, the
// leftovers compared in cents).
#include <QList>
#include <QString>

namespace velaris {

class TServiceClient;

// What HasLinkedPayments found.
enum class TLinkedPayments {
    None,    // the declaration has no linked payment
    Some,
    Failed,  // the server could not be asked or answered an error: already shown
};
// getAllPaymentsToDeclaration for the declaration. A failure is not "no
// links": the caller must not tell the user there are none.
TLinkedPayments HasLinkedPayments(TServiceClient &service, const QString &userId, const QString &declarationId);

// Removes every link of the declaration (revocation, discontinued review).
// Does nothing when errorText already holds an error; shows nothing itself:
// the last error goes to errorText, which the caller reads.
void PaymentDetachment(TServiceClient &service, const QString &userId, const QString &declarationId, QString &errorText);

// The params document of the payment operations: user_id, then the pairs.
QString PaymentParams(const QString &userId, const QList<std::pair<QString, QString>> &elements);

// The free remainder of a payment document in the declaration's currency,
// rounded to cents: a BYR payment (WRITTEN_OUT_SUM) divided by 10000 for a
// BYN declaration, a BYN one (WRITTEN_OUT_SUM_1) multiplied by 10000 for a
// BYR declaration.
double AvailablePaymentSum(const QString &curCode, double writtenOutSum, double writtenOutSum1, bool declarationInByn);
// The most that may be linked: the smaller of the available sum and the leftover.
double MaxLinkSum(double available, double leftover);
// A leftover counts as none when it rounds to zero cents.
bool NoLeftover(double value);
// The write-off reason as sent: each line break one blank, then "&", "<",
// ">" and '"' escaped, "&" first.
QString CleanPaymentReason(const QString &text);
// A sum as the operations take it: a plain decimal with "." and two places.
QString PaymentSumText(double value);

// The checks of the refresh dialog, in their order: empty when the year and
// the UNP do; else the message and whether it is an error (else information)
// and which field failed ("TABLE_YEAR" or "UNP").
struct TUpdatePaymentsCheck {
    QString message;
    bool error = false;
    QString field;
};
TUpdatePaymentsCheck CheckUpdatePayments(const QString &year, const QString &unp, int currentYear);

} // namespace velaris
