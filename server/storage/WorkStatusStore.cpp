#include "storage/WorkStatusStore.h"

#include "storage/Db.h"
#include "storage/MiscStore.h"

#include <QDateTime>

namespace velaris::server {

bool canBecomeWorking(const QString &status)
{
    return status == QLatin1String("2") || status == QLatin1String("4") || status == QLatin1String("16");
}

WorkStatusResult makeDeclarationWorking(qint64 id, qint64 userId, const QString &inspection)
{
    WorkStatusResult r;
    Transaction tx;
    Query q(QStringLiteral("SELECT code_inspection, status FROM declarations WHERE id = ?"));
    q.bind(id).exec();
    if (!q.next())
        return r;
    r.codeInspection = q.str(0);
    r.status = q.str(1);
    q.raw().finish();
    if (!inspection.isEmpty() && r.codeInspection != inspection) {
        r.codeInspection.clear();
        return r; // another inspection's declaration is answered like a missing one
    }
    if (!canBecomeWorking(r.status)) {
        r.outcome = WorkStatusResult::Outcome::WrongStatus;
        return r;
    }
    Query u(QStringLiteral("UPDATE declarations SET status = ?, accept_date = NULL, updated_at = ? WHERE id = ? AND status = ?"));
    u.bindAll({QString::fromLatin1(kWorkingStatus), QDateTime::currentDateTimeUtc().toString(Qt::ISODate), id, r.status}).exec();
    if (u.numRowsAffected() != 1) {
        r.outcome = WorkStatusResult::Outcome::Changed;
        return r;
    }
    writeAudit({userId, r.codeInspection, QStringLiteral("modifyAcceptedDocument"), id,
                QStringLiteral("status %1 -> %2").arg(r.status, QLatin1String(kWorkingStatus))});
    tx.commit();
    r.outcome = WorkStatusResult::Outcome::Done;
    return r;
}

} // namespace velaris::server
