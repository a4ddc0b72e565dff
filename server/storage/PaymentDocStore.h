#pragma once
// The payment documents as the payment office works with them: loading the
// documents of a bank's payment file, searching them, deleting one, and the
// payer's payments with the declarations they cover.
#include "storage/MiscStore.h"
#include "storage/PaymentStore.h"
#include "storage/SearchQuery.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velaris::server {

struct PaymentImportResult {
    int loaded = 0;
    QList<int> skipped; // the indexes (into the given list) of documents loaded before
};

// Stores the documents in one transaction. A document already in the store
// (the same payer, number, date, sum and bank, deleted ones included) is
// skipped, and so is a repetition inside the list. Loads of two files at once
// take turns, so that neither misses the other's documents. One audit row.
PaymentImportResult importPaymentDocs(const QList<PaymentDocRow> &docs, AuditEntry audit);

struct PaymentDocSearch {
    QString fileName, docNumber, payerUnp;
    std::optional<qint64> numberFrom, numberTill, sumFrom, sumTill;
    QString recordFrom, recordTill;   // "yyyy-MM-dd"
    QStringList paymentTypes;         // codes, already checked by the caller
    QStringList inspections;          // codes, already checked by the caller
    InspectionScope scope;            // the caller's inspections
    int limit = 5000;
};
// The documents that match, newest record date first. A document belongs to
// the inspection that loaded it; one without (written by the seed) to the
// inspections of its payer's declarations.
QList<PaymentDocRow> searchPaymentDocuments(const PaymentDocSearch &s);

enum class DocDeletion { Done, NotFound, OtherInspection, AlreadyDeleted, Linked };
// Marks the document deleted (PA "0"); refused while a link of a declaration
// takes any of it. Runs with the document locked, as the links do.
DocDeletion deletePaymentDocument(qint64 id, const InspectionScope &scope, AuditEntry audit);

// One payment of a payer with one declaration it covers (none: declarationId 0).
struct PaydocListRow {
    PaymentDocRow doc;
    qint64 declarationId = 0, linkSum = 0;
    QString declNumber, declRegDate, declStatus, declCurrency;
};
QList<PaydocListRow> paymentDocsWithDeclarations(const PaymentDocSearch &s);

} // namespace velaris::server
