#pragma once
// The decisions taken on declarations: one row per signed (or dated) text,
// with the signer, the signing time and the status it moved the declaration
// from and to. Acceptance stores its two texts here; rejection, the zero rate
// and revocation store theirs the same way (operation and document kind tell
// them apart).
#include "storage/MiscStore.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace velaris::server {

struct DecisionRecord {
    qint64 id = 0, declarationId = 0;
    QString operation;         // acceptDocument, declineDocument, ...
    int docKind = 0;           // 1 acceptance document, 2 notification, -1 the declaration, 0 decline, 3 unconfirmed
    QString signedText, signature;   // empty for a decision taken without a signature
    qint64 signerUserId = 0;
    QString signerSubject, signerKey, signingTime; // signingTime UTC ISO
    QString decisionDate;      // "yyyy-MM-dd": the date the decision carries
    QString recordedAt;
    QString oldStatus, newStatus;
    QString reasonCode, comment; // a revocation's reason and the note of a revocation or discontinuation
};

// What a decision on a declaration is built on.
struct DecisionHead {
    qint64 id = 0, rowVersion = 0;
    QString codeInspection, status, presentType, p1RegDate;
    QString document;          // the stored declaration text
};
std::optional<DecisionHead> decisionHead(qint64 declarationId);

// The decisions of a declaration, oldest first.
QList<DecisionRecord> decisionsOf(qint64 declarationId);
// The text of the latest decision of that operation and kind that moved the
// declaration to newStatus; nothing when there is none.
std::optional<QString> latestDecisionText(qint64 declarationId, const QString &operation, int docKind,
                                          const QString &newStatus);

// A status step with its decisions, all or nothing: the declaration's row
// locked and its version and status compared with the ones the texts were
// built on, the signatures recorded as used (a signature presented before
// refuses the whole step), the decisions stored, the declaration's columns
// and stored document updated, the audit row written.
struct DecisionWrite {
    qint64 declarationId = 0;
    qint64 rowVersion = 0;
    QString fromStatus, toStatus;
    QList<DecisionRecord> decisions;
    struct UsedSignature {
        QString digest;
        qint64 expiresAt = 0;
    };
    QList<UsedSignature> signatures;
    // Columns of declarations to set (names from the code, never from a request);
    // an empty string or a null value stores NULL.
    QList<QPair<QString, QVariant>> columns;
    QString document;          // the new stored document; empty: unchanged
    // Refused when the declaration's VAT or excise leftover is not zero.
    bool needsCoverage = false;
    // Further writes of the step (the decline document), inside its transaction.
    std::function<void()> alsoWrite;
};
struct DecisionWriteResult {
    enum class Outcome { Done, NotFound, Conflict, Replayed, NotCovered } outcome = Outcome::NotFound;
    qint64 rowVersion = 0;
};
DecisionWriteResult recordDecisionWrite(const DecisionWrite &step, AuditEntry audit);

// Whether a revocation reason is in the book and still in use.
bool revokeReasonInUse(const QString &code);

// The zero-rate period given to a declaration for a type ("1" VAT, "2"
// excise), found by its registration mark and seller, with its inspection.
struct ZeroPeriod {
    QString codeInspection, periodDate; // periodDate "yyyy-MM-dd", empty when not admitted
};
QList<ZeroPeriod> zeroPeriodsOf(const QString &type, const QString &unp, const QString &regNumber, const QString &regDate);
// The zero-rate flags of a declaration.
struct ZeroFlags {
    bool vat = false, excise = false;
    bool exciseBase = false; // the declaration has an excise to admit
};
std::optional<ZeroFlags> zeroFlagsOf(qint64 declarationId);

} // namespace velaris::server
