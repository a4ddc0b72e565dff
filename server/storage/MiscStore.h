#pragma once
// Server settings, inspections, groups and functions, exchange rates, the
// document descriptors and the audit log.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace velaris::server {

// One row of the audit log: who did what, when, to which declaration.
struct AuditEntry {
    qint64 userId = 0;
    QString codeInspection;
    QString action;       // operation name
    qint64 declarationId = 0;
    QString details;
    QString objectType = {}; // "user", "declaration", ... ; empty when the row names none
    qint64 objectId = 0;
};
// Writes the row inside the caller's transaction when there is one.
void writeAudit(const AuditEntry &entry);
int auditCount(const QString &action = {});
// Audit rows this thread has written since the count was last reset: the
// dispatcher writes a row of its own for a state-changing call that wrote none.
void resetAuditWrites();
int auditWrites();

std::optional<QString> setting(const QString &code);
void setSetting(const QString &code, const QString &value);

struct InspectionRecord {
    QString code, name, parentCode, areaCode, address, phone;
};
void upsertInspection(const InspectionRecord &r);
std::optional<InspectionRecord> inspection(const QString &code);
QList<InspectionRecord> allInspections();

void upsertGroup(int id, const QString &name);
void upsertFunction(int id, const QString &name);
QList<QPair<int, QString>> groups();
QList<QPair<int, QString>> functionsList();

struct RateRecord {
    QString code, date, value; // date "yyyy-MM-dd"
    int units = 1;
};
void insertRates(const QList<RateRecord> &rates);
// The latest rate of the currency on or before the date.
std::optional<RateRecord> rateOn(const QString &code, const QString &isoDate);
QList<RateRecord> ratesBetween(const QString &code, const QString &fromIso, const QString &tillIso, int limit);
int rateCount();

// The descriptor rows of a document kind, columns in the fixed order of
// descriptorColumns().
const QStringList &descriptorColumns();
void replaceDescriptor(int docKind, const QList<QStringList> &rows);
QList<QStringList> descriptor(int docKind);

} // namespace velaris::server
