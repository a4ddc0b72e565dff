#pragma once
// The tax arithmetic of a declaration's goods: the number texts, the
// declaration currency and its denomination, the currency units of the payer
// mode, the excise and VAT of one item and the totals of a goods column.
// Everything works on the texts of the fields, as the item window and the
// goods grid hold them; nothing here needs a window. The number texts and
// their roundings are the core's (common/Numbers.h).
#include "common/Numbers.h"

#include <QDate>
#include <QList>
#include <QString>

namespace velaris::goods {

// The denomination: sums before this date are in old roubles ("BYR"), and
// 10000 of them make one new rouble ("BYN").
inline const QDate kDenominationDate {2016, 7, 1};
inline constexpr long double kDenominationFactor = 0.0001L;

// ---------------------------------------------------------------- currency

// What decides the currency of a declaration. An invalid date stands for an
// empty field, which counts as before every date.
struct TCurrencyFacts {
    QDate regDate;        // P1_REG_DATE
    QDate markDate;       // PI_MARK_DATE (the mark of the earlier declaration)
    QDate periodStart;    // first day of PI_MONTH of PI_YEAR, when both are filled
    QDate sourceMarkDate; // SOURCE_MARK_DATE
    QString reason;       // version_reason_id
};

// "BYR" or "BYN".
QString DeclarationCurrency(const TCurrencyFacts &facts);
// Whether an item's own amounts are in old roubles while the declaration is in
// new ones; accounted is the item's date of acceptance (C13).
bool IsDenominated(const TCurrencyFacts &facts, const QDate &accounted);
// The units a rate is quoted for in the payer mode, by currency code: "1"
// before the denomination date (or without a date), empty for an unknown code.
QString PayerCurrencyUnits(const QString &currencyCode, const QDate &date);

// ---------------------------------------------------------------- one item

enum class TExciseType { Specific = 1, AdValorem = 2, Exempt = 3, PaidElsewhere = 4, None = 5 };

// excise_type as stored: an integer 1..5 selects that type, anything else none.
TExciseType ExciseTypeOf(const QString &stored);

// The fields the calculation reads and writes, as the item window holds them.
struct TItemTexts {
    QString cost;       // C6
    QString rate;       // C8
    QString units;      // kol_unit
    QString exciseBase; // C14
    QString vatBase;    // C15
    QString perUnit;    // C16, the specific excise rate
    QString percent;    // C17, the ad valorem excise rate
    QString vatRate;    // C18
    QString excise;     // C19
    QString vat;        // C20
};

// The excise, the VAT base and the VAT of an item. Each step runs only when
// the texts it reads are filled; a text that is no number (or a unit count of
// zero or no integer) ends that step and leaves its result as it was.
void Recalculate(TItemTexts &item, TExciseType exciseType, const QString &currency, bool denominated);

// ---------------------------------------------------------------- totals

// One cell of a goods column with whether its row counts (under version
// reason "5" only the rows taking part in the price increase do).
struct TTotalCell {
    QString text;
    bool counts = true;
};

struct TColumnTotal {
    bool any = false;       // at least one cell was read
    long double sum = 0;
    QList<int> unreadable;  // indexes of the cells that are no number
};

// The sum of the filled cells. A cell that is no number is left out and named
// in unreadable, so that the rows before it still count and the caller can
// mark that item.
TColumnTotal SumColumn(const QList<TTotalCell> &cells);

// How the totals panel shows a sum.
enum class TTotalForm {
    Whole,  // Sum_19, Sum_20: whole-unit rounding, display form, grouped
    Cents,  // Sum_15 and the sums to pay: the two-decimal text
    Cost,   // sum_6: at most two decimals, display form, grouped
};
// Empty when no cell was read.
QString TotalText(const TColumnTotal &total, TTotalForm form);

} // namespace velaris::goods
