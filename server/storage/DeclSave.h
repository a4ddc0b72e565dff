#pragma once
// Saving a declaration the workstation sends: its search columns, goods rows
// and document in one transaction, under optimistic locking; a new one gets
// its id and the next registration mark of its inspection. And the partial
// change of a stored declaration (changeDeclaration).
#include "storage/DeclStore.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace velaris::server {

// What the server sets on a saved declaration, for its document text.
struct DeclMarks {
    qint64 id = 0;
    QString codeInspection, status, presentType;
    QString markNum, markDate; // markDate "yyyy-MM-dd"
};

struct DeclSaveRequest {
    qint64 id = 0;                          // 0: a new declaration
    std::optional<qint64> expectedVersion;  // the row_version the caller read
    qint64 userId = 0;
    QString codeInspection;                 // the caller's inspection: a new declaration's own
    std::function<bool(const QString &code)> inScope; // whether a stored one belongs to the caller's inspections
    QString newStatus;
    bool withErrors = false;                // saved although the checks gave messages
    // Why the caller may not move the declaration to newStatus ("" for a new one); empty: allowed.
    std::function<QString(const DeclState &)> decide;
    // The declaration's values from its document (the server's own columns are not taken from it).
    const DeclRecord *columns = nullptr;
    // The stored document's text once the marks are known.
    std::function<QString(const DeclMarks &)> documentText;
    QDate today = QDate::currentDate();
};

struct DeclSaveResult {
    enum class Outcome { NotFound, Conflict, Refused, Saved } outcome = Outcome::NotFound;
    QString refusal;
    DeclMarks marks;
    qint64 rowVersion = 0;
};

DeclSaveResult saveDeclarationRecord(const DeclSaveRequest &request);

// The values changeDeclaration may change: each set only when given.
struct DeclChangeRequest {
    qint64 id = 0;
    std::optional<qint64> expectedVersion;
    qint64 userId = 0;
    std::function<bool(const QString &code)> inScope;
    std::optional<QString> sourceMarkNum, sourceMarkDate, sourceId, idInFile, status; // sourceMarkDate "yyyy-MM-dd"
    std::function<QString(const DeclState &)> decide; // for a status change
    // The stored document with the source values written into it.
    std::function<QString(const QString &document)> rewriteDocument;
};

struct DeclChangeResult {
    enum class Outcome { NotFound, Conflict, Refused, Unchanged, Changed } outcome = Outcome::NotFound;
    QString refusal;
    DeclState state; // after the change
};

DeclChangeResult changeDeclarationRecord(const DeclChangeRequest &request);

// The next registration mark of an inspection, inside the caller's
// transaction. A counter made on first use starts after the highest mark its
// inspection's declarations already carry.
qint64 nextMarkNumber(const QString &codeInspection);
// Raises every inspection's counter to the highest mark its declarations
// carry (after declarations were added outside saveDeclaration).
void raiseMarkCounters();

} // namespace velaris::server
