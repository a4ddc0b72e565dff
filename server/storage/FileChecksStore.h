#pragma once
// What the loading of a payer's declaration file asks of the store: the
// inspection that keeps the buyer, a stored declaration with the same
// buyer, seller, tax total and month of the goods' acceptance, and the
// register of unreliable payers.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velaris::server {

// A stored active declaration of the republic matching the four details:
// buyer's and seller's numbers, the tax total (VAT and excise, in cents) and
// the month ("yyyy-MM") of a goods item's acceptance. Its id, or nothing.
std::optional<qint64> duplicateByDetails(const QString &buyerInn, const QString &sellerInn, qint64 taxTotalCents,
                                         const QStringList &acceptMonths);

struct UnreliablePayer {
    QString inn, name, reason;
};
// The register's rows for the numbers given (each looked up once).
QList<UnreliablePayer> unreliablePayers(const QStringList &inns);
// Adds or replaces a row of the register.
void putUnreliablePayer(const UnreliablePayer &payer, const QString &sinceIso);
// The rows of the register.
int unreliablePayerCount();

} // namespace velaris::server
