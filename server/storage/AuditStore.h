#pragma once
// Reading the audit log (writing is MiscStore's writeAudit): the rows of one
// page, newest first, within the inspections a caller may see.
#include "storage/SearchQuery.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris::server {

struct AuditFilter {
    QString action;          // operation name; empty: any
    QString fromUtc, tillUtc; // ISO UTC bounds, from inclusive, till exclusive; empty: open
    QString codeInspection;  // exact; empty: any within the scope
    qint64 userId = 0;
    qint64 declarationId = 0;
    InspectionScope scope;
    int pageSize = 500;
    int page = 1;
};

struct AuditRow {
    qint64 id = 0;
    QString at; // ISO UTC
    qint64 userId = 0;
    QString userName, surname, name, secondName;
    QString codeInspection, action, objectType, details;
    qint64 declarationId = 0, objectId = 0;
};

QList<AuditRow> searchAudit(const AuditFilter &filter);
// The same rows handed to visit one at a time, as they are read.
void visitAudit(const AuditFilter &filter, const std::function<void(const AuditRow &)> &visit);
// The statement searchAudit runs and its values, for tools that time it.
QString auditSearchSql(const AuditFilter &filter, QVariantList *values);

// Any audit row written for the user's own actions, or a declaration that
// names the user as its inspector: such a user is kept (locked), never erased.
bool userHasHistory(qint64 userId);

} // namespace velaris::server

namespace velaris::server {

// Declarations received from the other states, for the comparison with their
// zero period: the zero-rate base declared against the zero rate admitted.
struct ZeroPeriodFilter {
    QString codeInspection;   // exact; empty: the whole scope
    QString sellerInn;
    QString fromIso, tillIso; // receipt dates, inclusive
    QString status;
    InspectionScope scope;
    int limit = 5000;
};
struct ZeroPeriodRow {
    qint64 id = 0;
    QString codeInspection, documentNumber, sellerInn, sellerName, buyerInn, buyerName, receiptDate, status, currency;
    qint64 zeroBaseCents = 0, ndsSumCents = 0;
    bool zeroAdmitted = false;
};
QList<ZeroPeriodRow> searchZeroPeriod(const ZeroPeriodFilter &filter);

} // namespace velaris::server
