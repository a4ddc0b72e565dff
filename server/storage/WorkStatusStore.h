#pragma once
// Making a declaration the working one of its district again: an accepted,
// approved or rejected declaration goes back into review.
#include <QString>

namespace velaris::server {

struct WorkStatusResult {
    enum class Outcome { Done, NotFound, WrongStatus, Changed };
    Outcome outcome = Outcome::NotFound;
    QString codeInspection;   // of the declaration (NotFound leaves it empty)
    QString status;           // the status found
};

// The status a declaration must have to be made working again, and the one it gets.
bool canBecomeWorking(const QString &status);
inline const char *kWorkingStatus = "1";

// Moves the declaration into review when its status allows it, only when the
// status is still the one read (another session may have moved it meanwhile),
// with an audit row in the same transaction. inspection: only a declaration of
// that inspection is touched (empty: any).
WorkStatusResult makeDeclarationWorking(qint64 id, qint64 userId, const QString &inspection);

} // namespace velaris::server
