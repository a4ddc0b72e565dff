#pragma once
#include "payments/PaymentFile.h"

#include <QDate>
#include <QList>

namespace velaris::server {

// A bank's payment file for the payers of the declarations in review: VAT and
// excise payments that cover them, a short one, penalties, a payment of an
// uncommon code; dated in the days before today. Deterministic for a seed.
QList<PaymentFileRecord> demoPaymentFileRecords(const QDate &today, unsigned seed, int maxPayers = 40);

} // namespace velaris::server
