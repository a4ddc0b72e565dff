#pragma once
// Who may call each of the 151 operations of WSInterface: one row per
// operation, in the order of Operations.def. The server's dispatcher checks
// the row before any handler runs; the workstation may read the same rows to
// know what a user can do.
//
//   const TOperationRights *r = operationRights(Op::lockUser);
//   r->session             // true: only within a session
//   r->anyOf               // {5}: the user needs right 5
//   r->scope.kind          // TScopeKind::User: the target user is in the caller's inspections
//   checkRights(*r, {5, 12}, 3) == TRightsRefusal::None
//
// Rights are the numbered functions of a user: 2 editing declarations, 5 users, 6 exchange with the EAEU states,
// 8 loading payments, 9 accepting without payments, 10 all declarations of the
// inspection, 11 redirecting, 12 reports, 14 revoking from the EAEU states,
// 15 viewing only, 16 audit, 17 zero rate with errors, 18 the chief's
// acceptance, 20 the reduced VAT rates. Inspection levels: 1 central, 2
// regional, 3 district.
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <span>

namespace velaris {

// What the data an operation touches must belong to.
enum class TScopeKind : unsigned char {
    None,        // reference data, the same for everyone
    Own,         // the caller's own settings or account
    Rows,        // the answer or the change is limited to the caller's inspections by the operation itself
    Declaration, // the declaration named by the parameter belongs to the caller's inspections
    User,        // the user named by the parameter belongs to the caller's inspections
    Inspection,  // the inspection code in the parameter is one of the caller's inspections
};

struct TScopeRule {
    TScopeKind kind = TScopeKind::None;
    const char *argument = nullptr; // the SOAP parameter holding the target
    const char *element = nullptr;  // the element in it; nullptr: the parameter is the plain value
};

struct TOperationRights {
    int number = 0;
    const char *name = nullptr;
    bool session = true;           // false: callable before sign-in
    bool changesData = false;      // a change of the inspections' data: refused to right 15 (viewing only)
    std::array<int, 4> anyOf{};    // at least one of these rights (0 ends the list; empty: none needed)
    std::array<int, 4> allOf{};    // every one of these rights
    unsigned levels = 0;           // bit n set: inspection level n may call; 0: every level
    TScopeRule scope;

    // Builders for the table: op(52, "saveDeclaration").writes().all(2).atLevels(3)...
    constexpr TOperationRights open() const { auto r = *this; r.session = false; return r; }
    constexpr TOperationRights writes() const { auto r = *this; r.changesData = true; return r; }
    constexpr TOperationRights any(int a, int b = 0, int c = 0, int d = 0) const { auto r = *this; r.anyOf = {a, b, c, d}; return r; }
    constexpr TOperationRights all(int a, int b = 0, int c = 0, int d = 0) const { auto r = *this; r.allOf = {a, b, c, d}; return r; }
    constexpr TOperationRights atLevels(int a, int b = 0, int c = 0) const
    {
        auto r = *this;
        r.levels = (a ? 1u << a : 0u) | (b ? 1u << b : 0u) | (c ? 1u << c : 0u);
        return r;
    }
    constexpr TOperationRights scoped(TScopeKind kind, const char *argument = nullptr, const char *element = nullptr) const
    {
        auto r = *this;
        r.scope = {kind, argument, element};
        return r;
    }
    constexpr bool levelAllowed(int level) const { return levels == 0 || (level >= 0 && level < 32 && (levels >> level) & 1u); }
};

// All rows, in interface order (operationRights()[i].number == i + 1).
std::span<const TOperationRights> operationRights();
// By number 1..151 or by exact name; nullptr when there is none.
const TOperationRights *operationRights(int number);
const TOperationRights *operationRights(QStringView name);

// Why a signed-in caller may not call an operation, before its data is looked at.
enum class TRightsRefusal {
    None,
    ViewOnly,  // right 15 and the operation changes data
    NoRight,   // a right of anyOf or allOf is missing
    Level,     // the inspection level is not among the row's levels
};
TRightsRefusal checkRights(const TOperationRights &row, const QList<int> &functions, int level);
// The answer's error_msg for a refusal (empty for None).
QString refusalText(TRightsRefusal refusal, const QString &operation);

// Inspection level of an inspection code: the position of the first "00"
// (none: 3, district; first: 1, central; second: 2, regional; else 0).
int inspectionLevelOf(const QString &code);

} // namespace velaris
