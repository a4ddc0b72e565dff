#pragma once
// The goods items of a declaration model as the item window holds them: the
// texts of its fields C1 ... C22 (the goods grid's columns), the excise and
// VAT types, the two flags, the fixed-excise unit and the transport documents.
// Reading an item into these texts and writing them back is the one way the
// item window, "Пересчитать все товары" and velaris-cli recalc move an item;
// the arithmetic itself is GoodsArithmetic's.
#include "declaration/GoodsArithmetic.h"

#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <functional>

namespace velaris {
class TMemTable;
class TMnsAttribute;
class TMnsObject;
} // namespace velaris

namespace velaris::goods {

// Columns of the goods grid.
inline constexpr int kGoodsColumns = 23;
inline constexpr int kColSeries = 9;      // transport documents: series and numbers
inline constexpr int kColDates = 10;      // transport documents: dates
inline constexpr int kColNewPrice = 21;   // hidden
inline constexpr int kColInReturn = 22;   // hidden

// The money fields (form tag 2): normalised and grouped on their way between
// the grid and the item window.
bool IsMoneyColumn(int column);

// The texts of one item as its window holds them.
struct TItemFields {
    std::array<QString, kGoodsColumns> c; // c[n] is field "C" + n; 9 and 10 are not used
    QString units;                        // kol_unit: never stored
    int exciseItem = 5;                   // EXC_TYPE, 1 to 5
    int vatItem = 3;                      // gbNdsType, 1 to 3
    bool newPrice = false;                // NEW_PRICE
    bool inReturn = false;                // IN_RETURN
    QString fixedUnit;                    // FIXED_EXS_UNIT_CODE
    QList<QPair<QString, QString>> transdocs; // the transport-document list: series, date
};

// nds_type of a VAT item (1 "1", 2 "2", 3 "0") and back ("1" item 1, "2" item 2, anything else 3).
QString NdsTypeOfItem(int vatItem);
int VatItemOfNdsType(const QString &ndsType);
// The rate a VAT item fixes ("0.0", "10.0"); empty for the general order.
QString FixedVatRate(int vatItem);

// A goods column of an item: the attribute whose form position is that column; nullptr when none.
TMnsAttribute *GoodsColumn(const TMnsObject &item, int column);
// The text of a goods column of an item as the goods grid holds it (a cell
// of the bound grid, read without making the column's attribute; the
// attribute's display text when the model has no grid).
QString GoodsCell(const TMnsObject &item, int column);
// Sets a flag column (21, 22) of an item: in the cell of the bound grid, which
// holds the value, or through the column's attribute when the model has no grid.
void SetGoodsFlag(const TMnsObject &item, int column, const QString &text);
// The transport documents of an item, as their rows hold them (series, date in display form).
QList<QPair<QString, QString>> TransportDocuments(const TMnsObject &item);
// Columns 9 and 10 of the grid from a list of values: one value alone, several
// each followed by "; " ("A; B; "); empty values are left out.
QString JoinTransportTexts(const QStringList &values);
// Columns 9 and 10 of an item's grid row, joined as JoinTransportTexts does,
// without the lists in between (an opened declaration shows thousands).
void TransportColumnTexts(const TMnsObject &item, QString *series, QString *dates);

// What reading an item needs besides the item.
struct TReadOptions {
    bool fromReason = false;   // the flags follow the version reason instead of the stored values
    QString versionReason;
    QString standardVatRate;   // column 18 when empty
};
// The item as the item window is filled from it (ItemToEditor): money fields
// in their display form, grouped; an empty VAT rate as the standard rate.
TItemFields ReadItem(const TMnsObject &item, const TReadOptions &options);

// The text a field gives back to the grid (EditorValue): money fields in
// display form, grouped, except that with the currency "BYN" columns 15, 19
// and 20 are the two-decimal text.
QString EditorText(int column, const QString &text, const QString &currency);

// Stores the texts into the item (EditorToItem): every column but 9 and 10,
// the types, flags and unit; the item's transport documents become the
// list's rows that have a number (a row without one is never stored).
// Columns 9 and 10 of a bound grid show the list.
void WriteItem(TMnsObject &item, const TItemFields &fields, const QString &currency);

// Removes the transport-document rows of an item that have no number.
void DropEmptyTransportDocuments(TMnsObject &item);

// The item arithmetic over the fields.
void RecalculateFields(TItemFields &fields, const QString &currency, bool denominated);

// Column text as the goods grid shows it: the two-decimal text for columns
// 15, 19 and 20 of a declaration in "BYN", the display form otherwise.
QString GridText(const TMnsObject &item, int column, const QString &currency);

// ---------------------------------------------------------------- rates

struct TRateAnswer {
    QString rate;  // empty when unknown
    QString units; // empty when unknown
};
// A rate and its units for a currency code on a date ("dd.MM.yyyy").
using TRateLookup = std::function<TRateAnswer(const QString &code, const QString &date)>;
// The reduced VAT rate listed for a commodity code; empty when none.
using TReducedRateLookup = std::function<QString(const QString &code)>;

// The row of an exchange-rate cache ("code", "date", "value", "kolval") for a
// currency on a day; -1 when there is none.
int CachedRateRow(const TMemTable &cache, const QString &code, const QString &date);
// The payer mode's rates: the value of the cache's row, the units by the
// payer-mode table (cache may be null: no rates).
TRateLookup PayerRateLookup(const TMemTable *cache);
// The reduced VAT rates of a "reduced_rate_nds" table ("code", "item"); table may be null.
TReducedRateLookup ReducedRateLookup(const TMemTable *table);

// The rate and units lookup of the item window: when C13 is a valid date and
// C7 and C13 are filled, an empty C8 takes the rate (a typed rate is never
// overwritten) and kol_unit the units.
void LookupRate(TItemFields &fields, const TRateLookup &rates);
// VAT type 3 with a commodity code the reduced rates list: C18 takes its rate.
// True when C18 changed.
bool ApplyReducedRate(TItemFields &fields, const TReducedRateLookup &reduced);

// ---------------------------------------------------------------- a whole declaration

// The declaration record of a model root (the first child of its first record); nullptr when none.
TMnsObject *DeclarationRecord(const TMnsObject &root);
// The goods container of the record; nullptr when none.
TMnsAttribute *GoodsContainer(const TMnsObject &root);
// The facts of the currency from the record's values (fields looked up by
// control name); text gives the value of a control name.
TCurrencyFacts CurrencyFactsOf(const std::function<QString(const QString &controlName)> &text);
// The same from the model's own values.
TCurrencyFacts CurrencyFactsOf(const TMnsObject &root);
// The value of the first value attribute bound to a control name, in the record and below; empty when none.
QString ControlValue(const TMnsObject &root, const QString &controlName);

// Every goods item recalculated as "Пересчитать все товары" does: read with
// the flags of the version reason (fromReason) or as stored, rate and units
// looked up, calculated, reduced rate looked up for the general VAT order,
// stored. The totals are not touched (RecomputeTotals is the window's).
void RecalculateGoods(TMnsObject &root, const TRateLookup &rates, const TReducedRateLookup &reduced,
                      const QString &standardVatRate, bool fromReason);

// The totals of the goods under the grid.
struct TGoodsTotals {
    QString sum6, sum15, sum19, sum20;   // Sum_15, Sum_19, Sum_20, sum_6
    QString exciseToPay, vatToPay;       // P2_EXCISE_TOTAL_SUM_TO_PAY, P2_NDS_TOTAL_SUM_TO_PAY
    // Items with a cell that is no number: (item index, column).
    QList<QPair<int, int>> unreadable;
};
// Sums the goods columns: under version reason "5" only the items taking part
// in the price increase count; a cell that is no number is left out and named.
// cell gives the text of a column of an item as the grid holds it.
TGoodsTotals ComputeTotals(int itemCount, const std::function<QString(int item, int column)> &cell,
                           const QString &versionReason);
// The field error an unreadable cell puts on its item.
QString UnreadableSumError(const QString &description);

} // namespace velaris::goods
