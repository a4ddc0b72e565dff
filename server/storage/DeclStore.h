#pragma once
// Declarations: the search columns, goods items and the stored document.
#include "storage/MiscStore.h"

#include <QList>
#include <functional>
#include <QString>
#include <memory>
#include <optional>

namespace velaris::server {

struct DeclItemRecord {
    int ord = 0;
    QString tnved, name, acceptingDate, ndsPerc; // date "yyyy-MM-dd"
};

struct DeclRecord {
    qint64 id = 0;
    QString codeInspection;
    int srchType = 1;                 // 1 declarations of the republic, 2 received from other states
    QString status, presentType = QStringLiteral("2"), versionReasonId = QStringLiteral("1");
    bool active = true;
    QString documentNumber, p1RegDate, receiptDate, currency; // dates "yyyy-MM-dd"
    QString sellerInn, sellerKpp, sellerName, sellerCountry;
    QString buyerInn, buyerKpp, buyerName, buyerCountry;
    QString contractNum, contractDate;
    QString p3SellerInn, p3BuyerInn;
    bool hasSect3 = false, hasErrors = false, reducedRate = false, zeroAdmitted = false;
    int nSheets = 0;
    QString p2RegNum, p2RegDate, p2InspectorName, p2BossName, p2BossPost;
    QString prevMarkNum, prevMarkDate, acceptDate, idInFile;
    qint64 inspectorId = 0;
    // kopecks (or whole-rouble hundredths) of the declaration's currency
    qint64 ndsBase = 0, nds20Base = 0, nds10Base = 0, nds0Base = 0, exciseSum = 0, ndsSum = 0, nds20Sum = 0,
           nds10Sum = 0, price933 = 0;
    QList<DeclItemRecord> items;
    QString document;
};

// Inserts many declarations with statements prepared once; the caller
// brackets batches in a Transaction.
class DeclWriter
{
public:
    DeclWriter();
    ~DeclWriter();
    qint64 insert(const DeclRecord &d);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

struct StoredDocument {
    qint64 id = 0;
    QString codeInspection, status, document;
    qint64 rowVersion = 0;
};

// The part of a declaration a status change looks at.
struct DeclState {
    qint64 id = 0;
    QString codeInspection, status, presentType;
    qint64 rowVersion = 0;   // grows by one with every change of the declaration
};

// A status change under optimistic locking: the declaration's row is locked,
// its version compared with the one the caller read (when given), decide()
// asked for a refusal text, and the status written with the version raised
// by one, together with the audit row, in one transaction.
struct StatusChange {
    enum class Outcome { NotFound, Conflict, Refused, Unchanged, Changed } outcome = Outcome::NotFound;
    QString refusal;          // Refused: decide()'s text
    DeclState state;          // after the change
};
StatusChange changeDeclarationStatus(qint64 id, std::optional<qint64> expectedVersion, const QString &newStatus,
                                     const std::function<QString(const DeclState &)> &decide, AuditEntry audit);
std::optional<StoredDocument> loadDeclarationDocument(qint64 id);
// The inspection a declaration belongs to; nothing when there is no such declaration.
std::optional<QString> declarationInspection(qint64 id);
int declarationCount();

} // namespace velaris::server
