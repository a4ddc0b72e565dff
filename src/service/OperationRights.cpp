/*
 * Holds one rights row for each service operation and decides whether a signed-in user may call
 * it. The table kRights is checked at compile time against the operation names of Operations.def,
 * so a row that is added, dropped or misordered stops the build. Lookups by number or by name
 * return a pointer into that table. checkRights tests a row against the user's function numbers
 * and inspection level and returns the first refusal it meets, which refusalText turns into the
 * message shown. inspectionLevelOf derives that level from an inspection code.
 */
#include "service/OperationRights.h"

#include "service/Operations.h"

#include <string_view>

namespace velaris {

namespace {

using enum TScopeKind;

// Starts a row with only its number and name; the chained calls in kRights add the rest. The
// function is constexpr so that the whole table stays a compile-time constant and can be checked
// by the static_assert below.
constexpr TOperationRights op(int number, const char *name)
{
    TOperationRights r;
    r.number = number;
    r.name = name;
    return r;
}

// Parameters that name the target of an operation.
constexpr const char *P = "paramsxml";

// One row per operation, in interface order. Reading a row: a session is
// needed unless open(); writes() refuses right 15; any()/all() are the rights;
// atLevels() the inspection levels; scoped() what the target must belong to.
// Operations that no window calls get the narrowest row that still fits
// their name, so that building one later starts closed.
// clang-format off
constexpr std::array<TOperationRights, kOperationCount> kRights = {{
    op(1,   "acceptDocument").writes().any(2, 18).atLevels(3).scoped(Declaration, P, "declaration_id"),
    op(2,   "acceptZeroRate").writes().any(2, 17).scoped(Declaration, P, "declaration_id"),
    op(3,   "addInspectionFreeNum").writes().all(5).atLevels(1),
    op(4,   "addPaymentToDeclaration").writes().any(2).scoped(Declaration, P, "declaration_id"),
    op(5,   "checkBuyerInnForInspection").atLevels(3).scoped(Rows),
    op(6,   "checkForPaymentAccount").scoped(Declaration, P, "declaration_id"),
    op(7,   "createFunction").writes().all(5).atLevels(1),
    op(8,   "createGroup").writes().all(5).atLevels(1),
    op(9,   "createUser").writes().all(5).scoped(Inspection, P, "code_inspection"),
    op(10,  "deleteFunction").writes().all(5).atLevels(1),
    op(11,  "deleteGroup").writes().all(5).atLevels(1),
    op(12,  "deletePaymentDoc").writes().all(8).scoped(Rows),
    op(13,  "deletePaymentToDeclaration").writes().any(2).scoped(Rows),
    op(14,  "deleteUser").writes().all(5).scoped(User, P, "id"),
    op(15,  "exportDocuments").writes().all(6).atLevels(1),
    op(16,  "exportRequests").writes().all(6).atLevels(1),
    op(17,  "getAllPaymentsToDeclaration").scoped(Declaration, P, "declaration_id"),
    op(18,  "getClassif"),
    op(19,  "getDocAttributes"),
    op(20,  "getDocLogic"),
    op(21,  "getDocNumberForInspection").scoped(Inspection, P, "code_inspection"),
    op(22,  "getExchangeRateByDate"),
    op(23,  "getFunctions"),
    op(24,  "getGroupFunctions").all(5),
    op(25,  "getGroups"),
    op(26,  "getInspections").scoped(Inspection, P, "USER_INSPECTION"),
    op(27,  "getNodes").all(5),
    op(28,  "getPaymentDocDeclarations").scoped(Rows),
    op(29,  "getPaymentDocsForUnp").scoped(Declaration, P, "declaration_id"),
    op(30,  "getPaymentFileList").scoped(Rows),
    op(31,  "getPaymentInfo").scoped(Declaration, P, "declaration_id"),
    op(32,  "getUser").all(5).scoped(User, P, "id"),
    op(33,  "getUserFunctions").all(5).scoped(User, P, "id"),
    op(34,  "getUserGroups").all(5).scoped(User, P, "id"),
    op(35,  "getUsers").all(5).scoped(Rows),
    op(36,  "getDeclarationErrors").scoped(Declaration, P, "declaration_id"),
    op(37,  "importDocument").writes().all(6).atLevels(1),
    op(38,  "ImportClassif").writes().atLevels(1),
    op(39,  "ImportKlassif").writes().atLevels(1),
    op(40,  "ExportKlassif"),
    op(41,  "initialize").open(),
    op(42,  "loadFromDBById").scoped(Declaration, P, "id"),
    op(43,  "loadPaymentDocsFromDbf").writes().all(8),
    op(44,  "logicControl").any(2).scoped(Rows),
    op(45,  "login").open(),
    op(46,  "modifyAcceptedDocument").writes().any(2).atLevels(3).scoped(Declaration, P, "declaration_id"),
    op(47,  "modifyFunction").writes().all(5).atLevels(1),
    op(48,  "modifyGroup").writes().all(5).atLevels(1),
    op(49,  "modifyPaymentToDeclarationSum").writes().any(2).scoped(Rows),
    op(50,  "modifyUser").writes().all(5).scoped(User, P, "id"),
    op(51,  "revokeDocument").writes().any(2, 14).scoped(Declaration, P, "declaration_id"),
    op(52,  "saveDeclaration").writes().all(2).atLevels(3).scoped(Inspection, P, "code_inspection"),
    op(53,  "searchDeclaration").scoped(Rows),
    op(54,  "getDeclZeroPeriod").scoped(Rows),
    op(55,  "changeDeclaration").writes().any(2).scoped(Declaration, "srchXml", "ID"),
    op(56,  "changeRequest").writes().atLevels(1, 2, 3).scoped(Rows),
    op(57,  "searchImpExpLogs").atLevels(1),
    op(58,  "searchJurreestr"),
    op(59,  "searchKlassif"),
    op(60,  "searchPaymentDocs").scoped(Rows),
    op(61,  "searchRequests").atLevels(1, 2, 3).scoped(Rows),
    op(62,  "updateDeclarationPartially").writes().any(2, 18).scoped(Declaration, "docxml", "id"),
    op(63,  "viewCertificateInfo").scoped(Declaration, P, "declaration_id"),
    op(64,  "GetNdsRate"),
    op(65,  "getSetting"),
    op(66,  "getRedirectInfo").all(11).scoped(Declaration, P, "declaration_id"),
    op(67,  "redirectDeclaration").writes().all(11).scoped(Declaration, P, "declaration_id"),
    op(68,  "reassignDeclarations").writes().all(10).scoped(Rows),
    op(69,  "getInspectionUsers").all(10).scoped(Inspection, P, "code_inspection"),
    op(70,  "saveRequest").writes().atLevels(3).scoped(Rows),
    op(71,  "deleteRequest").writes().atLevels(3).scoped(Rows),
    op(72,  "saveMailAddress").writes().atLevels(3),
    op(73,  "editMailAddress").writes().atLevels(3),
    op(74,  "deleteMailAddress").writes().atLevels(3),
    op(75,  "searchMailAddresses"),
    op(76,  "sendDeclarationMail").writes().all(6).atLevels(1),
    op(77,  "searchMailDelivery"),
    op(78,  "searchAdmAudit").all(16).scoped(Rows),
    op(79,  "searchZeroPrt").all(16).scoped(Rows),
    op(80,  "searchPaymentToBlock").scoped(Rows),
    op(81,  "getUsersForInspection").any(5, 16).scoped(Inspection, P, "code_inspection"),
    op(82,  "confirmBadRequest").writes().atLevels(1, 2, 3).scoped(Rows),
    op(83,  "exportBadRequests").writes().all(6).atLevels(1),
    op(84,  "getDeclarationIdByRequestId").atLevels(1, 2, 3).scoped(Rows),
    op(85,  "searchRegisterRu"),
    op(86,  "searchRegisterKz"),
    op(87,  "searchRegister"),
    op(88,  "saveRegisterRu").writes().atLevels(1, 2),
    op(89,  "saveRegisterKz").writes().atLevels(1, 2),
    op(90,  "saveRegister").writes().atLevels(1, 2),
    op(91,  "deleteRegisterRu").writes().atLevels(1, 2),
    op(92,  "deleteRegisterKz").writes().atLevels(1, 2),
    op(93,  "deleteRegister").writes().atLevels(1, 2),
    op(94,  "changeUserPassword").scoped(Own),
    op(95,  "lockUser").writes().all(5).scoped(User, P, "lock_user_id"),
    op(96,  "unlockUser").writes().all(5).scoped(User, P, "unlock_user_id"),
    op(97,  "blockPaymentSum").writes().any(2, 8).scoped(Rows),
    op(98,  "unlockPaymentSum").writes().any(2, 8).scoped(Rows),
    op(99,  "cancelZeroAccept").writes().any(2, 17).scoped(Declaration, P, "declaration_id"),
    op(100, "downloadIbaPayments").writes().all(8),
    op(101, "callReport").all(12),
    op(102, "checkDeclarationForDuplicate").atLevels(3),
    op(103, "checkDeclarationForUnreliablePayers").atLevels(3),
    op(104, "getNdsDeclScanDoc").scoped(Rows),
    op(105, "getNdsDeclScanDocInfo").scoped(Declaration, "declid"),
    op(106, "setNdsImnsMessage").writes().any(2).scoped(Declaration, "declarationId"),
    op(107, "declineDocument").writes().any(2, 18).scoped(Declaration, P, "declaration_id"),
    op(108, "getSignedDeclaration").scoped(Declaration, P, "declaration_id"),
    op(109, "sendMessage").writes().any(2),
    op(110, "returnFormalizedMessage").scoped(Rows),
    op(111, "addFormalizedMessage").writes().any(2).scoped(Inspection, P, "code_inspection"),
    op(112, "deleteFormalizedMessage").writes().any(2).scoped(Rows),
    op(113, "addNotification").writes().any(2).scoped(Declaration, P, "decl_id"),
    op(114, "getNotificationCl"),
    op(115, "getRedirectionReport").any(10, 11).scoped(Rows),
    op(116, "getJournalOfRegistredMessages").scoped(Rows),
    op(117, "searchUnreliableRequest").scoped(Rows),
    op(118, "saveUnreliableRequest").writes().any(2).scoped(Rows),
    op(119, "modifyUnreliableRequest").writes().any(2).scoped(Rows),
    op(120, "deleteUnreliableRequest").writes().any(2).scoped(Rows),
    op(121, "unreliableRequestToZeroRate").writes().any(2, 17).scoped(Rows),
    op(122, "saveRequestForUnreliableRequest").writes().atLevels(3).scoped(Rows),
    op(123, "getModifPayments").scoped(Rows),
    op(124, "updatePayments").writes().any(2, 8).scoped(Rows),
    op(125, "getDeclineReason").scoped(Declaration, P, "id_decl"),
    op(126, "getSignMessage").scoped(Declaration, P, "id_decl"),
    op(127, "setNoFurtherReview").writes().any(2).scoped(Declaration, P, "id_decl"),
    op(128, "setDiscontinueReview").writes().any(2).scoped(Declaration, P, "id_decl"),
    op(129, "saveReducedRateNds").writes().all(20).atLevels(1),
    op(130, "deleteReducedRateNds").writes().all(20).atLevels(1),
    op(131, "updateReducedRateNds").writes().all(20).atLevels(1),
    op(132, "getDeclSignature").scoped(Declaration, P, "declaration_id"),
    op(133, "getInspectionNameByCode"),
    op(134, "findDeclFromAnotherInspection"),
    op(135, "getVelaris").all(5).atLevels(1),
    op(136, "checkForUpdates"),
    op(137, "getLast20NdsFilesDistr").all(5).atLevels(1),
    op(138, "saveNdsFilesDistr").writes().all(5).atLevels(1),
    op(139, "saveDeclarationInfo").writes().any(2).scoped(Declaration, P, "decl_id"),
    op(140, "getNdsFilesDistrFTP"),
    op(141, "deleteDeclScanDoc").writes().any(2).scoped(Declaration, P, "declId"),
    op(142, "getLoginMethod").open(),
    op(143, "getUserParamsFromSignedStr").open(),
    op(144, "exportDocumentsCount").all(6).atLevels(1),
    op(145, "getPaymentDiffs").scoped(Rows),
    op(146, "updatePaymentDiffs").writes().any(2, 8).scoped(Rows),
    op(147, "searchTSinRep").scoped(Rows),
    op(148, "getPaydoclist").scoped(Rows),
    op(149, "getUserSettings").scoped(Own),
    op(150, "saveUserSettings").scoped(Own),
    op(151, "getRejectMessage").scoped(Declaration, P, "declaration_id"),
}};
// clang-format on

// The operation names of Operations.def, to hold the rows against.
constexpr std::array<std::string_view, kOperationCount> kNames = {{
#define VELARIS_OP0(n, name, ...) #name,
#define VELARIS_OP1 VELARIS_OP0
#define VELARIS_OP2 VELARIS_OP0
#define VELARIS_OP3 VELARIS_OP0
#define VELARIS_OP4 VELARIS_OP0
#define VELARIS_OP5 VELARIS_OP0
#include "service/Operations.def"
#undef VELARIS_OP0
#undef VELARIS_OP1
#undef VELARIS_OP2
#undef VELARIS_OP3
#undef VELARIS_OP4
#undef VELARIS_OP5
}};

// Every operation has its row, in order, under its own name; a session-free
// operation changes nothing and needs no right.
constexpr bool rowsMatchOperations()
{
    // Checks row i against name i: its number must be i+1 and its name must equal kNames[i]. A row
    // in the wrong place, a skipped number or a misspelt name makes the check return false.
    for (size_t i = 0; i < kRights.size(); ++i) {
        const TOperationRights &r = kRights[i];
        if (r.number != int(i) + 1 || r.name == nullptr || std::string_view(r.name) != kNames[i])
            return false;
        // A row marked open() must carry no write flag, no right, no level and no scope. Reading
        // anyOf[0] and allOf[0] as "the list is not empty" assumes the lists fill from the first
        // slot and leave unused slots at 0. checkRights reads them the same way.
        if (!r.session && (r.changesData || r.anyOf[0] || r.allOf[0] || r.levels || r.scope.kind != None))
            return false;
        // Declaration, User and Inspection scopes name the parameter that holds the target, so
        // they must carry an argument, and Rows, Own and None must not. For example,
        // scoped(Declaration, P, "declaration_id") passes, and a named scope with no argument
        // fails the check.
        const bool named = r.scope.kind == Declaration || r.scope.kind == User || r.scope.kind == Inspection;
        if (named != (r.scope.argument != nullptr))
            return false;
    }
    return true;
}
// The check runs at compile time, so a mismatch between the table and Operations.def is a build
// error instead of a wrong refusal at run time.
static_assert(rowsMatchOperations(), "every operation of Operations.def needs its rights row, in the same order");

// A plain membership test on the user's function numbers; the order and duplicates in the list do
// not matter.
bool holds(const QList<int> &functions, int f) { return functions.contains(f); }

} // namespace

// Returns the whole table in operation order, where index i holds operation i+1.
std::span<const TOperationRights> operationRights() { return kRights; }

const TOperationRights *operationRights(int number)
{
    // Operation numbers start at 1. Zero, negative numbers and numbers past kOperationCount give
    // nullptr, so callers must check the result before they use it.
    if (number < 1 || number > kOperationCount)
        return nullptr;
    // Number 1 maps to kRights[0], and this matches because rowsMatchOperations guarantees that
    // row i carries number i+1.
    return &kRights[size_t(number - 1)];
}

const TOperationRights *operationRights(QStringView name)
{
    // Resolves the name through findOperation to its number and then reuses the numeric lookup. An
    // unknown name gives nullptr.
    const TOperationDef *def = findOperation(name);
    return def ? operationRights(def->number) : nullptr;
}

// Tests run in a fixed order, and the first failure decides the refusal. For acceptDocument
// (writes, any(2, 18), atLevels(3)), functions {2, 15} give ViewOnly, functions {5} give NoRight,
// and functions {18} go on to the level test.
TRightsRefusal checkRights(const TOperationRights &row, const QList<int> &functions, int level)
{
    // Rows marked open() are allowed before any session exists, so a caller without a sign-in
    // still passes and the function list is never looked at.
    if (!row.session)
        return TRightsRefusal::None;
    // Right 15 marks a view-only user. Any writing operation is refused with ViewOnly before the
    // other rights are tested, even when the user also holds the right the row asks for.
    if (row.changesData && holds(functions, 15))
        return TRightsRefusal::ViewOnly;
    // An empty anyOf list (first slot 0) lets everyone through. Otherwise one held non-zero entry
    // is enough, so for any(2, 18) a user holding only 18 passes.
    bool any = row.anyOf[0] == 0;
    for (int f : row.anyOf)
        any = any || (f != 0 && holds(functions, f));
    if (!any)
        return TRightsRefusal::NoRight;
    // Every non-zero entry of allOf must be held, and the zero slots are skipped. For getUser with
    // all(5), a user without 5 is refused.
    for (int f : row.allOf) {
        if (f != 0 && !holds(functions, f))
            return TRightsRefusal::NoRight;
    }
    // The level is tested last, so a user who lacks a right and is also at the wrong level gets
    // NoRight, not Level.
    if (!row.levelAllowed(level))
        return TRightsRefusal::Level;
    return TRightsRefusal::None;
}

// Builds the Russian message for a refusal with the operation name appended. None gives an empty
// string, which means there is nothing to show.
QString refusalText(TRightsRefusal refusal, const QString &operation)
{
    switch (refusal) {
    case TRightsRefusal::None: return {};
    case TRightsRefusal::ViewOnly: return QStringLiteral("Пользователю с правом только просмотра операция недоступна: ") + operation;
    case TRightsRefusal::NoRight: return QStringLiteral("Недостаточно прав для выполнения операции ") + operation;
    case TRightsRefusal::Level: return QStringLiteral("Операция недоступна на уровне вашей инспекции: ") + operation;
    }
    // Reached only for a value outside the listed enumerators, and it returns an empty string the
    // same way None does.
    return {};
}

// Derives the level from where the first "00" appears in the code.
int inspectionLevelOf(const QString &code)
{
    // An empty code has no level, so it gives 0.
    if (code.isEmpty())
        return 0;
    // Only the first occurrence counts. "0012" finds it at 0 and gives 1, "1002" at 1 gives 2,
    // "1234" has none and gives 3, "1200" at 2 falls through to 0, and "1000" finds it at 1 and
    // gives 2.
    const qsizetype pos = code.indexOf(QLatin1String("00"));
    if (pos < 0)
        return 3;
    if (pos == 0)
        return 1;
    if (pos == 1)
        return 2;
    return 0;
}

} // namespace velaris
