#pragma once
// The operations the server has built, grouped by subject. Each handler
// takes the parameter values and answers the text the workstation reads.
#include "Dispatcher.h"
#include "Xml.h"
#include "storage/SearchQuery.h"

#include <QList>

namespace velaris::server {

QList<OpRegistration> sessionOperations();
QList<OpRegistration> classifierOperations();
QList<OpRegistration> searchOperations();
QList<OpRegistration> userOperations();
QList<OpRegistration> declarationOperations();
QList<OpRegistration> saveOperations();
QList<OpRegistration> logicOperations();
QList<OpRegistration> auditOperations();

// The kinds of operation of the audit log (code, name): the book NDS_CL_ACTION.
QList<QStringList> auditActionBook();
QList<OpRegistration> paymentOperations();
QList<OpRegistration> paymentDocOperations();
QList<OpRegistration> acceptOperations();
QList<OpRegistration> decideOperations();
QList<OpRegistration> payerMessageOperations();
QList<OpRegistration> fileCheckOperations();

// The current reduced VAT rates book as the payer mode downloads it (a
// public book: no session), an XML document in UTF-8.
QByteArray reducedRateBookDocument();
// Its address on the HTTP front.
inline constexpr const char *kReducedRateBookPath = "/reduced_rate_nds.xml";

// The inspections a caller may see: the own one at a district, the own region
// at a regional inspection, everything at the central level.
InspectionScope scopeOf(const Caller &caller);
bool inScope(const InspectionScope &scope, const QString &code);
// "1" in the inspections book stands for "001".
QString normaliseInspectionCode(const QString &code);

// The logic control of a declaration text (as logicControl and saveDeclaration
// receive it) for the caller: the workstation's checks with the server's books
// and what only the server knows. False with a Russian text in *error when the
// text cannot be checked at all.
struct DeclMessage;
bool checkDeclarationText(const QString &text, const Caller &caller, QList<DeclMessage> &messages, QString *error);

// Messages shared by several operations.
namespace msg {
inline QString noAccess() { return refusal::otherInspection(); }
inline QString badParams() { return QStringLiteral("Неверный формат параметров запроса"); }
} // namespace msg

} // namespace velaris::server
